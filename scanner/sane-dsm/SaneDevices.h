// The SANE devices as TWAIN sources: the list SANE gives, the default source,
// and the identity each device is presented with.
#pragma once

#include <tarvesh/twain_types.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvesh::sanedsm {

struct Device {
    std::string name, vendor, model, type;
};

class DeviceList {
public:
    // Reads the list from SANE again; devices come and go.
    void refresh();
    const std::vector<Device> &devices() const { return devices_; }
    // TARVESH_SANE_DEVICE when set, listed or not; otherwise the first device listed.
    std::optional<Device> defaultDevice();
    // The device an identity names by its product name; an unlisted name is taken as a device name.
    Device byProductName(const std::string &productName);

private:
    std::vector<Device> devices_;
};

void fillIdentity(twain::TW_IDENTITY &identity, const Device &device, twain::TW_UINT32 id);

} // namespace tarvesh::sanedsm

// The SANE devices as TWAIN sources: the list SANE gives, the default source,
// and the identity each device is presented with.
#pragma once

#include <tarvesh/twain_types.h>

#include <map>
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
    // The device an identity stands for: by its Id when this list gave it out,
    // since a product name keeps only 33 bytes of a device's name; otherwise by
    // its product name (an unlisted one taken as a device name); otherwise the
    // default device.
    std::optional<Device> forIdentity(const twain::TW_IDENTITY *identity);
    // The Id a device is known by, the same each time it is listed or opened.
    twain::TW_UINT32 idOf(const Device &device);

private:
    std::vector<Device> devices_;
    std::map<std::string, twain::TW_UINT32> ids_;
    std::map<twain::TW_UINT32, Device> known_;
};

void fillIdentity(twain::TW_IDENTITY &identity, const Device &device, twain::TW_UINT32 id);

} // namespace tarvesh::sanedsm

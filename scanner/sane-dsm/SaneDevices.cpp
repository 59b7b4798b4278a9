/*
 * Keeps the SANE device list and gives each device a stable TWAIN Id. refresh rebuilds the list
 * from sane_get_devices, and defaultDevice and forIdentity refresh it before they choose a device.
 * forIdentity first looks in known_, which only idOf fills, so an identity is matched by Id once
 * idOf has given that Id out. fillIdentity writes the identity a device is shown with.
 */
#include "SaneDevices.h"

#include <sane/sane.h>

#include <cstdlib>
#include <cstring>

namespace tarvesh::sanedsm {

using namespace twain;

namespace {

// Passes the name through TW_STR32 so it is shortened exactly as fillIdentity shortens
// ProductName, which lets the two compare equal.
std::string productNameOf(const Device &d) {
    TW_STR32 s;
    setStr32(s, d.name);
    return str32(s);
}

} // namespace

void DeviceList::refresh() {
    // The list is cleared first, so a failed query leaves it empty rather than stale.
    devices_.clear();
    const SANE_Device **list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
        return;
    for (; *list != nullptr; ++list) {
        const SANE_Device *d = *list;
        devices_.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                            d->type ? d->type : ""});
    }
}

std::optional<Device> DeviceList::defaultDevice() {
    refresh();
    const char *named = std::getenv("TARVESH_SANE_DEVICE");
    if (named != nullptr && *named != '\0') {
        for (const Device &d : devices_)
            if (d.name == named)
                return d;
        return Device{named, "", "", ""};
    }
    if (devices_.empty())
        return std::nullopt;
    return devices_.front();
}

std::optional<Device> DeviceList::forIdentity(const TW_IDENTITY *identity) {
    if (identity == nullptr)
        return defaultDevice();
    if (auto it = known_.find(identity->Id); it != known_.end())
        return it->second;
    const std::string productName = str32(identity->ProductName);
    if (productName.empty())
        return defaultDevice();
    refresh();
    std::optional<Device> device;
    // There is no break, so when several devices shorten to the same product name, the last one
    // listed wins.
    for (const Device &d : devices_)
        if (productNameOf(d) == productName)
            device = d;
    return device ? *device : Device{productName, "", "", ""};
}

TW_UINT32 DeviceList::idOf(const Device &device) {
    // A new name gets the count so far plus one, so Ids run 1, 2, 3 in the order names are first
    // seen. A name seen before keeps its Id, and known_ takes the latest fields.
    auto [it, added] = ids_.try_emplace(device.name, static_cast<TW_UINT32>(ids_.size() + 1));
    known_[it->second] = device;
    return it->second;
}

void fillIdentity(TW_IDENTITY &identity, const Device &d, TW_UINT32 id) {
    std::memset(&identity, 0, sizeof(identity));
    identity.Id = id;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    setStr32(identity.Version.Info, d.type);
    identity.ProtocolMajor = TWON_PROTOCOLMAJOR;
    identity.ProtocolMinor = TWON_PROTOCOLMINOR;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    setStr32(identity.Manufacturer, d.vendor);
    setStr32(identity.ProductFamily, d.model);
    setStr32(identity.ProductName, d.name);
}

} // namespace tarvesh::sanedsm

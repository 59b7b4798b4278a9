// The control's identity as a host finds it: registered in a per-user
// registry file laid out like the system registry's class keys.
#pragma once

#include <tarvesh.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvesh {

constexpr const char *kControlClsid = TARVESH_CLSID;
constexpr const char *kControlProgId = TARVESH_PROGID;
constexpr const char *kDispatchDiid = "{8D483D49-12DA-4B8F-A1EC-1BB53B6B2F68}";
constexpr const char *kEventsDiid = "{DAEE08EE-0F47-46AC-B5D3-A837E3945131}";
constexpr const char *kTypeLibId = "{169040C1-73D7-44B6-8B6E-31B099CD2918}";
constexpr const char *kPropPageClsid = "{BFA30991-A38F-45B3-ACB2-826C9B321B1B}";
constexpr const char *kPropPageProgId = "TARVESH.TarveshPropPage.1";
constexpr uint32_t kMiscStatus = 0x20191;

// One key of the file: its values by name ("@" is the default value).
using RegistryKey = std::map<std::string, std::string>;

class RegistryFile {
public:
    explicit RegistryFile(std::string path) : path_(std::move(path)) {}
    // TARVESH_REGISTRY, else $XDG_CONFIG_HOME/tarvesh/registry.ini, else ~/.config/tarvesh/registry.ini.
    static std::string defaultPath();

    bool load();       // a missing file loads as empty
    bool save() const; // replaces the file atomically
    std::map<std::string, RegistryKey> &keys() { return keys_; }
    // Removes the key and every key below it; true when something was removed.
    bool removeTree(const std::string &key);

private:
    std::string path_;
    std::map<std::string, RegistryKey> keys_;
};

int32_t registerServer(const std::string &registryPath, const std::string &modulePath);
int32_t unregisterServer(const std::string &registryPath);
// The path of the loaded library that holds this code.
std::string modulePath();

} // namespace tarvesh

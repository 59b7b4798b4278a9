// Finds and loads the source manager library at run time.
#pragma once

#include <tarvesh/twain_types.h>

#include <string>

namespace tarvesh {

// The environment variable that names the source manager library to load.
constexpr const char *kDsmEnvironmentVariable = "TARVESH_DSM";
// Our SANE-backed source manager, expected beside this library.
constexpr const char *kDefaultDsmFileName = "libtarvesh-sane-dsm.so";

class DsmLibrary {
public:
    DsmLibrary() = default;
    ~DsmLibrary();
    DsmLibrary(const DsmLibrary &) = delete;
    DsmLibrary &operator=(const DsmLibrary &) = delete;

    // The entry point, loading the library on first use; null when it cannot be loaded.
    twain::DSMENTRYPROC entry();
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }

    // TARVESH_DSM when set, otherwise the default source manager beside this library.
    static std::string resolvePath();

private:
    void *handle_ = nullptr;
    twain::DSMENTRYPROC entry_ = nullptr;
    bool tried_ = false;
    std::string path_;
    std::string error_;
};

} // namespace tarvesh

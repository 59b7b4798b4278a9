#include "DsmLibrary.h"

#include "Registration.h"

#include <dlfcn.h>

#include <cstdlib>

namespace tarvesh {

DsmLibrary::~DsmLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

std::string DsmLibrary::resolvePath() {
    const char *fromEnvironment = std::getenv(kDsmEnvironmentVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;
    // Ours is installed beside this library.
    const std::string self = modulePath();
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos)
        return self.substr(0, slash + 1) + kDefaultDsmFileName;
    return kDefaultDsmFileName;
}

twain::DSMENTRYPROC DsmLibrary::entry() {
    if (tried_)
        return entry_;
    tried_ = true;
    path_ = resolvePath();
    // Never unloaded: a source manager's own libraries keep state in globals
    // that must stay reachable until the process ends.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        error_ = why != nullptr ? why : "cannot load " + path_;
        return nullptr;
    }
    entry_ = reinterpret_cast<twain::DSMENTRYPROC>(dlsym(handle_, "DSM_Entry"));
    if (entry_ == nullptr) {
        error_ = path_ + " has no DSM_Entry";
        dlclose(handle_);
        handle_ = nullptr;
    }
    return entry_;
}

} // namespace tarvesh

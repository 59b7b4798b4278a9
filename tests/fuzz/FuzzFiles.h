// A folder of this process's own for files a Qt-free target writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace radirivo::fuzz {

// Made once per process by mkdtemp, in /dev/shm when it exists and else /tmp; if mkdtemp fails the
// path stays empty.
inline const std::string &plainScratchFolder() {
    struct Folder {
        Folder() {
            std::string tmpl = std::filesystem::exists("/dev/shm") ? "/dev/shm/radirivo-fuzz-XXXXXX"
                                                                   : "/tmp/radirivo-fuzz-XXXXXX";
            if (mkdtemp(tmpl.data()))
                path = tmpl;
        }
        // Runs at static destruction on normal exit; the error_code form keeps a failed removal
        // from throwing.
        ~Folder() {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
        std::string path;
    };
    static Folder folder;
    return folder.path;
}

} // namespace radirivo::fuzz

// The version announcement: the current program version, the stamps and links of
// the eight advertisement pictures and the stamp of the navigation page. Kept as a
// small "key=value" file in the data folder so an operator can edit it while the
// service runs.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace radirivo::service {

struct Announcement {
    std::string version;
    std::array<std::string, 8> adStamps;
    std::array<std::string, 8> adLinks;
    std::string navStamp;

    static constexpr const char *kFileName = "announcement.ini";
    // A picture's or the navigation page's stamp written so is announced as a digest
    // of the file served: replacing the file is then enough for the clients to fetch it.
    static constexpr const char *kContentStamp = "auto";

    // Nothing when the file is missing or unusable; why says which.
    static std::optional<Announcement> load(const std::filesystem::path &file, std::string *why = nullptr);
    bool save(const std::filesystem::path &file) const;

    // The 18 fields joined by ";", in the order the clients read them.
    std::string payload() const;
};

} // namespace radirivo::service

/*
 * Reads, writes and flattens the announcement. load parses "key=value" lines, skipping blank lines
 * and those starting with '#' or ';', maps keys in any letter case onto version, nav, ad0..ad7 and
 * adlink0..adlink7, and gives up on the first bad line. save writes every field through a
 * temporary file, and payload joins the same fields for the clients.
 */
#include "Announcement.h"

#include "Text.h"

#include <fstream>
#include <sstream>

namespace radirivo::service {
namespace {

std::string trimmed(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

std::optional<Announcement> Announcement::load(const std::filesystem::path &file, std::string *why) {
    // Records the reason only when the caller passed a place for it, and always yields nothing.
    auto failed = [&](std::string reason) -> std::optional<Announcement> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return failed("cannot read " + file.string());
    Announcement a;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return failed("line " + std::to_string(lineNo) + " has no '='");
        const std::string key = asciiLower(trimmed(line.substr(0, eq)));
        const std::string value = trimmed(line.substr(eq + 1));
        // A separator inside a field would shift every later field for the clients.
        if (value.find(';') != std::string::npos || !isValidUtf8(value))
            return failed("line " + std::to_string(lineNo) + ": a value holds ';' or is not UTF-8");
        // A repeated key is not refused: the later line's value replaces the earlier one.
        std::string *target = nullptr;
        if (key == "version") {
            target = &a.version;
        } else if (key == "nav") {
            target = &a.navStamp;
        } else if (key.size() == 3 && key.starts_with("ad") && key[2] >= '0' && key[2] <= '7') {
            target = &a.adStamps[static_cast<size_t>(key[2] - '0')];
        } else if (key.size() == 7 && key.starts_with("adlink") && key[6] >= '0' && key[6] <= '7') {
            target = &a.adLinks[static_cast<size_t>(key[6] - '0')];
        } else {
            return failed("line " + std::to_string(lineNo) + ": unknown key " + key);
        }
        *target = value;
    }
    // Only the version is required; stamps and links left out stay empty and go out as empty
    // fields.
    if (a.version.empty())
        return failed("no version in " + file.string());
    return a;
}

bool Announcement::save(const std::filesystem::path &file) const {
    std::ostringstream out;
    out << "# Announced to the desktop program at start-up: current version, the stamps\n"
           "# and links of advertisement pictures AD_0..AD_7, and the navigation page stamp.\n"
           "# Change a stamp to make the clients fetch that file again; a stamp \"auto\" follows\n"
           "# the file's content, so replacing the file is enough.\n";
    out << "version=" << version << "\n";
    for (size_t i = 0; i < 8; ++i)
        out << "ad" << i << "=" << adStamps[i] << "\n";
    for (size_t i = 0; i < 8; ++i)
        out << "adlink" << i << "=" << adLinks[i] << "\n";
    out << "nav=" << navStamp << "\n";
    // The rename puts the whole new file in place at once, so a reader never sees half of it; a
    // failed write leaves the target as it was.
    const auto tmp = file.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.str();
        if (!f.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

// 1 + 8 + 8 + 1 = 18 fields with 17 separators, which is why load refuses a value holding ';'.
std::string Announcement::payload() const {
    std::string out = version;
    for (const auto &s : adStamps)
        out += ";" + s;
    for (const auto &s : adLinks)
        out += ";" + s;
    out += ";" + navStamp;
    return out;
}

} // namespace radirivo::service

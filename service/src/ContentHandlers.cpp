// The version announcement and the files the program fetches in the background.
#include "Announcement.h"
#include "Md5.h"
#include "ReplyTexts.h"
#include "Routes.h"
#include "Service.h"

#include <iostream>

namespace radirivo::service {
namespace {

// An "auto" stamp becomes the digest of the file as served; a file that cannot be
// read has no stamp, so no client is sent to fetch it.
void resolveContentStamp(std::string &stamp, const std::filesystem::path &file) {
    if (stamp != Announcement::kContentStamp)
        return;
    const auto content = readFile(file);
    stamp = content ? md5Hex(*content).substr(0, 16) : std::string();
}

} // namespace

Reply getVersion(Exchange &ex) {
    const std::filesystem::path &dir = ex.service.dataDir();
    std::string why;
    auto a = Announcement::load(dir / Announcement::kFileName, &why);
    if (!a) {
        std::cerr << "radirivo-service: announcement unusable: " << why << "\n";
        return textReply(reply::kVersionUnavailable, 503);
    }
    for (int n = 0; n < 8; ++n)
        resolveContentStamp(a->adStamps[static_cast<size_t>(n)], Service::adPicture(dir, n));
    resolveContentStamp(a->navStamp, Service::navPage(dir));
    return textReply(std::string(reply::kVersionStart) + a->payload() + reply::kVersionEnd);
}

Reply navPage(Exchange &ex) {
    return fileReply(Service::navPage(ex.service.dataDir()), kHtmlType);
}

Reply adPicture(Exchange &ex) {
    // The route admits only "/ad/ad_" followed by one digit 0 to 7.
    const int n = ex.path[std::string_view("/ad/ad_").size()] - '0';
    return fileReply(Service::adPicture(ex.service.dataDir(), n), "image/jpeg");
}

} // namespace radirivo::service

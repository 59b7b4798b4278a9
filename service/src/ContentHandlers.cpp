// The version announcement and the files the program fetches in the background.
#include "Announcement.h"
#include "ReplyTexts.h"
#include "Routes.h"
#include "Service.h"

#include <iostream>

namespace radirivo::service {

Reply getVersion(Exchange &ex) {
    std::string why;
    const auto a = Announcement::load(ex.service.dataDir() / Announcement::kFileName, &why);
    if (!a) {
        std::cerr << "radirivo-service: announcement unusable: " << why << "\n";
        return textReply(reply::kVersionUnavailable, 503);
    }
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

Reply managementLogin(Exchange &) {
    static const char *const kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>后台管理登录</title></head>
<body><h3>血糖监测平台 后台管理</h3>
<form method="get" action="/info_sugar/Email/login.asp">
<label>用户名 <input name="USER" maxlength="30"></label><br>
<label>密码 <input name="PWD" type="password" maxlength="16"></label><br>
<input type="submit" value="登录">
</form></body></html>
)";
    return Reply{200, kPage};
}

} // namespace radirivo::service

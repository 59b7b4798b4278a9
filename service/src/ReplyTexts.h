// Reply texts the desktop program compares for equality; they must stay byte for byte.
#pragma once

namespace radirivo::service::reply {

inline constexpr const char *kVersionStart = "版本号读取成功";
inline constexpr const char *kVersionEnd = "版本号读取结束";
inline constexpr const char *kLoginOk = "登录成功！";
inline constexpr const char *kNoSuchUser = "当前用户不存在";
inline constexpr const char *kNameFree = "帐号可用";
inline constexpr const char *kNameTaken = "帐号已经被占用";
inline constexpr const char *kUserAdded = "用户添加成功";
inline constexpr const char *kPasswordChanged = "密码修改成功";
inline constexpr const char *kUploadOk = "同步成功！";
inline constexpr const char *kUploadFailed = "发生错误，请稍后重试";
inline constexpr const char *kInfoStart = "开始读取资讯信息";
inline constexpr const char *kInfoEnd = "读取资讯信息成功！";
inline constexpr const char *kUrlTaken = "当前URL已经存在，不能重复提交";
inline constexpr const char *kSubmitted = "提交成功！";
inline constexpr const char *kDeleted = "删除成功！";
inline constexpr const char *kModified = "记录修改成功！";
inline constexpr const char *kNotFoundNotModified = "没有找到当前记录，修改失败";

// Texts of our own for outcomes the program has no fixed text for; it shows them
// only where its request page is visible.
inline constexpr const char *kNotFoundNotDeleted = "没有找到当前记录，删除失败";
inline constexpr const char *kNoSuchCategory = "类别不存在";
inline constexpr const char *kCategoryAdded = "类别添加成功";
inline constexpr const char *kCategoryExists = "类别已经存在";
inline constexpr const char *kCategoryDeleted = "类别删除成功";
inline constexpr const char *kCategoryNotAdded = "类别添加失败";
inline constexpr const char *kCategoryNotDeleted = "类别删除失败";
inline constexpr const char *kCategoryInUse = "当前类别下面有文章，不能删除类别";
inline constexpr const char *kVersionUnavailable = "版本信息暂不可用";
inline constexpr const char *kLogInFirst = "请先登录";
inline constexpr const char *kBusy = "服务器繁忙，请稍后重试";
inline constexpr const char *kServerError = kUploadFailed; // the same words, for any failure

} // namespace radirivo::service::reply

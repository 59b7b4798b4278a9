// The information feed, article submission, modification, deletion and the categories.
#include "ServiceFixture.h"

using namespace radirivo::service::testing;

namespace {

const std::string kInfo = "/info_Sugar/f_GetInfo.asp";
const std::string kSubmit = "/Info_Sugar/f_submit.asp";
const std::string kModify = "/Info_Sugar/f_ModifyType.asp";
const std::string kDelete = "/Info_Sugar/f_del.asp";
const std::string kAddType = "/Info_Sugar/f_addtype.asp";
const std::string kDelType = "/Info_Sugar/f_delType.asp";

} // namespace

class Articles : public ServiceFixture {
protected:
    // If the base SetUp skipped or failed, nothing is registered or logged in.
    void SetUp() override {
        ServiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        registerAccount("user1", "123456");
        registerAccount("user2", "123456");
        // The management account can log in only after its password is set here.
        ASSERT_TRUE(service_->setManagerPassword("manager-1"));
        user1_ = login("user1", "123456");
        user2_ = login("user2", "123456");
        manager_ = login("varneskold", "manager-1");
        ASSERT_FALSE(user1_.empty() || user2_.empty() || manager_.empty());
    }

    // The "own" default sends user1's cookie whatever user is named, and an empty cookie sends
    // none, so tests can combine any user with any session.
    std::string submit(const std::string &url, const std::string &title, const std::string &type,
                       const std::string &user = "user1", const std::string &cookie = "own") {
        const Keys keys = {{"URL", url}, {"Title", title}, {"User", user}, {"type", type}};
        return get(kSubmit, keys, cookie == "own" ? user1_ : cookie).text;
    }

    std::string user1_, user2_, manager_;
};
RADIRIVO_ON_BOTH_BACKENDS(Articles);

TEST_P(Articles, TheFeedListsTheNewestOfACategoryInEightFieldsPerLine) {
    EXPECT_EQ(submit("http://a.example/1", "第一篇文章", "饮食"), "提交成功！");
    // A URL already submitted is refused even under another category, and a category that does not
    // exist is refused too.
    EXPECT_EQ(submit("http://a.example/1", "again", "运动"), "当前URL已经存在，不能重复提交");
    EXPECT_EQ(submit("http://a.example/2", "comma, in\r\ntitle", "饮食"), "提交成功！");
    EXPECT_EQ(submit("http://a.example/3,x", "third", "饮食"), "提交成功！");
    EXPECT_EQ(submit("http://a.example/4", "no such", "旅游"), "类别不存在");

    // Start marker, CR LF, one line per article (newest first) with eight fields, end marker.
    const Answer r = get(kInfo, {{"type", "饮食"}});
    const auto lines = split(r.text, "\r\n");
    // Five lines means the start marker, the three accepted articles and the end marker.
    ASSERT_EQ(lines.size(), 5u) << r.text;
    EXPECT_EQ(lines.front(), "开始读取资讯信息");
    EXPECT_EQ(lines.back(), "读取资讯信息成功！");
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(split(lines[i], ",").size(), 8u) << "a value must not add a field: " << lines[i];
    const auto newest = split(lines[1], ",");
    // A comma inside a URL is percent-encoded so the URL stays a single field.
    EXPECT_EQ(newest[2], "http://a.example/3%2Cx");
    // In titles a comma becomes a full-width comma, and CR and LF each become a space, hence the
    // two spaces.
    EXPECT_EQ(split(lines[2], ",")[1], "comma， in  title");
    // Field 1 is the title, 2 the URL, 4 the category and 7 the submitting user. The newest line
    // is the third submission and the oldest the first.
    const auto oldest = split(lines[3], ",");
    EXPECT_EQ(oldest[1], "第一篇文章");
    EXPECT_EQ(oldest[2], "http://a.example/1");
    EXPECT_EQ(oldest[4], "饮食");
    EXPECT_EQ(oldest[7], "user1");
    // A category with no articles gives the two markers joined by a single CR LF.
    EXPECT_EQ(get(kInfo, {{"type", "运动"}}).text, "开始读取资讯信息\r\n读取资讯信息成功！");
    EXPECT_NE(snapshot().find("comma, in\r\ntitle"), std::string::npos)
        << "stored as sent, cleaned when listed";
}

TEST_P(Articles, ARegisteredNameSubmitsOnlyWithItsSessionAndThePublicAccountWithout) {
    const std::string before = snapshot();
    struct Case {
        const char *what, *user;
        std::string cookie;
    };
    const Case refused[] = {
        {"no session", "user1", ""},
        {"another account's session", "user1", user2_},
        {"a name nobody registered", "ghost", user1_},
        {"the public account's other name", "TEMP", ""},
    };
    for (const Case &c : refused)
        EXPECT_EQ(submit("http://a.example/x", "标题四个字", "饮食", c.user, c.cookie), "请先登录") << c.what;
    EXPECT_EQ(snapshot(), before);

    EXPECT_EQ(submit("http://a.example/public", "公用帐号的文章", "饮食", "公用帐号", ""), "提交成功！");
    EXPECT_EQ(submit("http://a.example/own", "自己的文章", "饮食", "user1", user1_), "提交成功！");
}

TEST_P(Articles, OnlyTheOwnerOrTheManagementAccountModifiesAndDeletes) {
    ASSERT_EQ(submit("http://a.example/mine", "user1 的文章", "饮食"), "提交成功！");
    ASSERT_EQ(submit("http://a.example/public", "公用帐号的文章", "饮食", "公用帐号", ""), "提交成功！");
    struct Case {
        const char *what, *url;
        std::string cookie;
        bool allowed;
    };
    // Order matters here: the refused cases run while both articles exist, and each allowed case
    // then deletes its article.
    const Case cases[] = {
        {"no session", "http://a.example/mine", "", false},
        {"another account", "http://a.example/mine", user2_, false},
        {"the public account's article, by a named account", "http://a.example/public", user1_, false},
        {"the owner", "http://a.example/mine", user1_, true},
        {"the management account", "http://a.example/public", manager_, true},
    };
    for (const Case &c : cases) {
        const std::string before = snapshot();
        const Keys modify = {{"type", "运动"}, {"URL", c.url}, {"TITLE", "改过的"}};
        // A refusal gets the same reply as a missing record.
        EXPECT_EQ(get(kModify, modify, c.cookie).text,
                  c.allowed ? "记录修改成功！" : "没有找到当前记录，修改失败")
            << c.what;
        EXPECT_EQ(get(kDelete, {{"URL", c.url}}, c.cookie).text,
                  c.allowed ? "删除成功！" : "没有找到当前记录，删除失败")
            << c.what;
        // After an allowed delete, repeating it finds no record, which shows the article really is
        // gone.
        if (c.allowed) {
            EXPECT_EQ(get(kDelete, {{"URL", c.url}}, c.cookie).text, "没有找到当前记录，删除失败") << c.what;
        } else {
            EXPECT_EQ(snapshot(), before) << c.what;
        }
    }
    // Even the management account is refused when the URL matches no article.
    EXPECT_EQ(
        get(kModify, {{"type", "运动"}, {"URL", "http://a.example/none"}, {"TITLE", "x"}}, manager_).text,
        "没有找到当前记录，修改失败");
}

TEST_P(Articles, ACategoryHoldingArticlesCannotBeDeleted) {
    // Adding a category needs no session.
    EXPECT_EQ(get(kAddType, {{"type", "旅游"}}).text, "类别添加成功");
    EXPECT_EQ(get(kAddType, {{"type", "旅游"}}).text, "类别已经存在");
    // The comma is refused with a 400 status rather than a text reply.
    EXPECT_EQ(get(kAddType, {{"type", "a,b"}}).status, 400) << "a comma would split the feed's fields";
    EXPECT_EQ(submit("http://a.example/trip", "now it exists", "旅游"), "提交成功！");
    // Modifying an article into an unknown category is refused with the same reply a submission
    // gets.
    EXPECT_EQ(get(kModify, {{"type", "没有"}, {"URL", "http://a.example/trip"}, {"TITLE", "x"}}, user1_).text,
              "类别不存在");
    EXPECT_EQ(get(kDelType, {{"type", "旅游"}}).text, "当前类别下面有文章，不能删除类别");
    EXPECT_EQ(get(kDelType, {{"type", "旅游"}}, manager_).text, "当前类别下面有文章，不能删除类别")
        << "not even for the management account";
    // Deleting the last article frees the category. Once it is deleted, a second deletion reports
    // that it does not exist.
    EXPECT_EQ(get(kDelete, {{"URL", "http://a.example/trip"}}, user1_).text, "删除成功！");
    EXPECT_EQ(get(kDelType, {{"type", "旅游"}}).text, "类别删除成功");
    EXPECT_EQ(get(kDelType, {{"type", "旅游"}}).text, "类别不存在");
}

// The version announcement, the files the program fetches in the background and the
// management page its embedded browser shows.
#include "ServiceFixture.h"

#include "Announcement.h"
#include "Seed.h"

#include <fstream>
#include <set>

using namespace radirivo::service::testing;
using radirivo::md5Hex;
using radirivo::service::Announcement;

// Helpers that read the version reply and the files it refers to through the fixture's HTTP
// client.
class Content : public ServiceFixture {
protected:
    // The 18 fields of the version reply.
    std::vector<std::string> announced() {
        // The expectation reports a reply without the markers but does not stop the test, so the
        // next check still has to guard the substring arithmetic.
        const Answer r = get("/info_Sugar/f_GetVersion.asp");
        const std::string start = "版本号读取成功", end = "版本号读取结束";
        EXPECT_TRUE(r.text.starts_with(start) && r.text.ends_with(end)) << r.text;
        // A reply shorter than both markers together would make the substr length below wrap
        // around as a size_t, so an empty list is returned instead.
        if (r.text.size() < start.size() + end.size())
            return {};
        return split(r.text.substr(start.size(), r.text.size() - start.size() - end.size()), ";");
    }
    // Returns the body only on a 200 answer; a missing file and an empty file both read as an
    // empty string.
    std::string served(const std::string &path) {
        auto r = client_->Get(path.c_str());
        return r && r->status == 200 ? r->body : std::string();
    }
};
RADIRIVO_ON_BOTH_BACKENDS(Content);

TEST_P(Content, VersionReplyCarriesTheAnnouncementBetweenTheMarkers) {
    // With no announcement file in the data directory, the version reply is 503.
    EXPECT_EQ(get("/info_Sugar/f_GetVersion.asp").status, 503) << "no announcement yet";

    Announcement a;
    a.version = "2.3";
    // The links contain '&' and '=' to show that they pass through unchanged. The reply carries 18
    // fields: the version at 0, eight stamps at 1 to 8, eight links at 9 to 16 and the navigation
    // stamp at 17.
    for (size_t i = 0; i < 8; ++i) {
        a.adStamps[i] = "s" + std::to_string(i);
        a.adLinks[i] = "http://example.org/?ad=" + std::to_string(i) + "&x=1";
    }
    a.navStamp = "nav7";
    // The file is written straight into the service's data directory, and the next request reads
    // it without a restart.
    ASSERT_TRUE(a.save(db_->dataDir() / Announcement::kFileName));

    const Answer r = get("/info_Sugar/f_GetVersion.asp");
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(r.text.starts_with("版本号读取成功") && r.text.ends_with("版本号读取结束")) << r.text;
    const std::string payload =
        r.text.substr(std::strlen("版本号读取成功"),
                      r.text.size() - std::strlen("版本号读取成功") - std::strlen("版本号读取结束"));
    const auto fields = split(payload, ";");
    ASSERT_EQ(fields.size(), 18u);
    EXPECT_EQ(fields[0], "2.3");
    EXPECT_EQ(fields[1], "s0");
    EXPECT_EQ(fields[8], "s7");
    EXPECT_EQ(fields[9], "http://example.org/?ad=0&x=1");
    EXPECT_EQ(fields[16], "http://example.org/?ad=7&x=1");
    EXPECT_EQ(fields[17], "nav7");

    // An edited file takes effect at once; one whose value holds the separator is refused
    // rather than announced with shifted fields.
    std::ofstream(db_->dataDir() / Announcement::kFileName, std::ios::app) << "ad3=a;b\n";
    // The appended ad3 line holds a ';', which would shift every later field, so the whole reply
    // is refused.
    EXPECT_EQ(get("/info_Sugar/f_GetVersion.asp").status, 503);
}

TEST_P(Content, SeededStampsFollowTheFilesServed) {
    seedDemoData(*service_, {});
    // A stamp is the first 16 hex characters of the MD5 of the bytes the service serves.
    auto stampOf = [](const std::string &bytes) { return md5Hex(bytes).substr(0, 16); };
    const auto fields = announced();
    ASSERT_EQ(fields.size(), 18u);
    for (int n = 0; n < 8; ++n) {
        const std::string picture = served("/AD/AD_" + std::to_string(n) + ".JPG");
        ASSERT_FALSE(picture.empty()) << n;
        EXPECT_EQ(fields[1 + n], stampOf(picture)) << "picture " << n;
        EXPECT_TRUE(fields[9 + n].starts_with("https://")) << "link " << n;
    }
    EXPECT_EQ(fields[17], stampOf(served("/Nav.htm")));
    // Eight different stamps show that eight different pictures are seeded.
    EXPECT_EQ(std::set<std::string>(fields.begin() + 1, fields.begin() + 9).size(), 8u) << "eight pictures";

    // An operator replaces one picture and removes another: only their stamps change,
    // and a picture that is not there is not announced.
    std::ofstream(db_->dataDir() / "AD" / "AD_2.JPG", std::ios::binary | std::ios::trunc)
        << "\xFF\xD8\xFF new";
    // With picture 2 replaced, its stamp at field 1 + 2 = 3 changes. With picture 5 removed, field
    // 1 + 5 = 6 becomes empty. Every other field, including all eight links, must stay as it was.
    std::filesystem::remove(db_->dataDir() / "AD" / "AD_5.JPG");
    const auto after = announced();
    ASSERT_EQ(after.size(), 18u);
    for (int i = 0; i < 18; ++i) {
        if (i == 3)
            EXPECT_EQ(after[i], stampOf("\xFF\xD8\xFF new"));
        else if (i == 6)
            EXPECT_EQ(after[i], "");
        else
            EXPECT_EQ(after[i], fields[i]) << "field " << i;
    }
    // The removed picture is no longer served either.
    EXPECT_EQ(client_->Get("/AD/AD_5.JPG")->status, 404);
}

TEST_P(Content, TheManagementPageLogsInTheManagementAccountOnly) {
    const std::string page = "/info_sugar/Email/login.asp";
    registerAccount("user1", "123456");
    ASSERT_TRUE(service_->setManagerPassword("manager-1"));
    // A category name with markup is added so that the management page can be checked for escaping
    // later on.
    ASSERT_EQ(get("/Info_Sugar/f_addtype.asp", {{"type", "<b>旅游</b>"}}).text, "类别添加成功");

    auto form = client_->Get(page.c_str());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    for (const char *part :
         {"action=\"/info_sugar/Email/login.asp\"", "name=\"USER\"", "name=\"PWD\"", "type=\"password\""})
        EXPECT_NE(form->body.find(part), std::string::npos) << part;

    struct Case {
        const char *user, *password;
        bool in;
    };
    // Only the management account gets in, and the third case shows that its user name is matched
    // regardless of letter case. A correct password on an ordinary account is refused.
    const Case cases[] = {
        {"varneskold", "wrong", false},
        {"user1", "123456", false}, // a registered account, but not the management one
        {"VarnesKold", "manager-1", true},
    };
    for (const Case &c : cases) {
        auto r = client_->Get(target(page, {{"USER", c.user}, {"PWD", c.password}}).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        // A cookie, no error text and the page's content must all appear together or not at all.
        EXPECT_EQ(r->has_header("Set-Cookie"), c.in) << c.user;
        EXPECT_EQ(r->body.find("用户名或密码错误") == std::string::npos, c.in) << c.user;
        EXPECT_EQ(r->body.find("注册帐号") != std::string::npos, c.in) << c.user;
    }

    // The management session shows the page without a new login, its values escaped.
    const std::string cookie = login("varneskold", "manager-1");
    // The management session's cookie alone brings back the page with its content, and the
    // category added above must appear escaped, never as raw markup.
    auto again = client_->Get(page.c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("&lt;b&gt;旅游&lt;/b&gt;"), std::string::npos) << again->body;
    EXPECT_EQ(again->body.find("<b>旅游"), std::string::npos);
    // An ordinary account's session cookie gets the login form, not the management content.
    auto asUser = client_->Get(page.c_str(), {{"Cookie", login("user1", "123456")}});
    ASSERT_TRUE(asUser);
    EXPECT_NE(asUser->body.find("name=\"PWD\""), std::string::npos) << "another session sees the form";
}

// WriteSetting creates config.ini only where nothing stands under its name; a
// settings file that is there but cannot be read is never replaced.
#include "accounts/Settings.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace radirivo::test {
namespace {

// The fixture's home is only the default. The test below points ConfigFilePath at a fresh folder
// for each case.
class WriteSetting : public ::testing::Test {
protected:
    void SetUp() override { ConfigFilePath = home.file(QStringLiteral("config.ini")); }
    void TearDown() override { ConfigFilePath.clear(); }
    TempHome home;
};

TEST_F(WriteSetting, CreatesAMissingFile) {
    ASSERT_TRUE(
        radirivo::WriteSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("demo")));
    // A new file gets the section line as written, with CRLF after each line.
    EXPECT_EQ(home.read(QStringLiteral("config.ini")), "[main]\r\nUser=demo\r\n");
}

// Each of these fails the read; the entry must stay exactly as it was, nothing
// be left beside it, and the write report failure.
TEST_F(WriteSetting, LeavesAnUnreadableSettingsFileAsItWas) {
    struct Case {
        const char *what;
        std::function<void(const QDir &folder)> make;
        bool rootReadsIt; // permission bits do not stop root, who runs the tests in CI
    };
    const Case cases[] = {
        {"a folder in its place",
         [](const QDir &folder) {
             // A folder stands under the settings name and holds a file, so it is not empty.
             ASSERT_TRUE(folder.mkdir(QStringLiteral("config.ini")));
             QFile f(folder.filePath(QStringLiteral("config.ini/kept")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false},
        {"a link to a folder",
         [](const QDir &folder) {
             ASSERT_TRUE(folder.mkdir(QStringLiteral("real")));
             // The link resolves to an existing folder, not to a file.
             ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("real")),
                                     folder.filePath(QStringLiteral("config.ini"))));
         },
         false},
        {"a link to itself",
         [](const QDir &folder) {
             const QString config = folder.filePath(QStringLiteral("config.ini"));
             // The link names itself, so resolving it never reaches a file.
             ASSERT_TRUE(QFile::link(config, config));
         },
         false},
        {"a link whose file is gone",
         [](const QDir &folder) {
             // The target lies inside a folder that was never created, so the link dangles.
             ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("elsewhere/config.ini")),
                                     folder.filePath(QStringLiteral("config.ini"))));
         },
         false},
        {"a file without read permission",
         [](const QDir &folder) {
             QFile f(folder.filePath(QStringLiteral("config.ini")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[MAIN]\r\nUser=kept\r\n");
             f.close();
             // Only write permission remains, so the owner cannot read the file.
             ASSERT_TRUE(f.setPermissions(QFile::WriteOwner));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Root reads the file despite its permission bits, so under root this case would not fail
        // the read and is skipped.
        if (c.rootReadsIt && ::geteuid() == 0)
            continue;
        // A fresh folder for each case keeps one case's leftovers out of the next.
        QTemporaryDir dir;
        const QDir folder(dir.path());
        ConfigFilePath = folder.filePath(QStringLiteral("config.ini"));
        c.make(folder);
        // Hidden and system entries are listed too, so a temporary or backup file left beside
        // config.ini would be noticed.
        const auto entries = [&] {
            return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        };
        // What stands under the name: kind, link target and size, taken now.
        const auto entry = [&] {
            // Comparing this string before and after the write would catch a replaced link, a
            // folder swapped for a file, or a changed size.
            const QFileInfo info(ConfigFilePath);
            return QStringLiteral("link %1 to '%2', folder %3, %4 bytes")
                .arg(info.isSymLink())
                .arg(info.symLinkTarget())
                .arg(info.isDir())
                .arg(info.size())
                .toStdString();
        };
        const QStringList entriesBefore = entries();
        const std::string entryBefore = entry();

        // WriteSetting reports failure instead of putting a new file where the unreadable entry
        // stands.
        EXPECT_FALSE(
            radirivo::WriteSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("x")));
        EXPECT_EQ(entry(), entryBefore);
        EXPECT_EQ(entries().join(QLatin1Char(' ')).toStdString(),
                  entriesBefore.join(QLatin1Char(' ')).toStdString());
        // ReadSetting fails on the same entry and falls back to the given default.
        EXPECT_EQ(
            radirivo::ReadSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("none")),
            QStringLiteral("none"));
    }
}

} // namespace
} // namespace radirivo::test

// Where the program keeps its files: beside a program run from its build folder, and
// in a folder of the user's own for an installed one, filled from the shipped template
// on first start without ever replacing a file the user has.
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace radirivo::test {
namespace {

// An unreadable file reads as "(missing)", so its absence fails an equality check with a readable
// message.
QByteArray readAll(const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// A fatal assertion in a void helper returns only from the helper; the calling test goes on.
void writeFile(const QString &file, const QByteArray &content) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(content);
}

class ProgramFolder : public ::testing::Test {
protected:
    // Each variable's value, or the fact that it was unset, is saved for TearDown. HOME is pointed
    // into the temporary root, so the user's own folder resolves beneath it.
    void SetUp() override {
        for (const char *name : {"RADIRIVO_HOME", "XDG_DATA_HOME", "HOME"})
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                      : std::nullopt);
        // Both overrides start unset, so the defaults apply unless a case sets them.
        qunsetenv("RADIRIVO_HOME");
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(root_.filePath(QStringLiteral("home"))));
        // An installed program: <prefix>/bin beside <prefix>/share/radirivo/template.
        ASSERT_TRUE(QDir().mkpath(installedBin()));
        ASSERT_TRUE(QDir().mkpath(shippedTemplate()));
        ASSERT_TRUE(QDir().mkpath(buildBin()));
    }
    // A variable that was unset before is unset again, not left set to an empty value.
    void TearDown() override {
        for (const auto &[name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    QString installedBin() const { return root_.filePath(QStringLiteral("usr/bin")); }
    QString shippedTemplate() const { return root_.filePath(QStringLiteral("usr/share/radirivo/template")); }
    QString buildBin() const { return root_.filePath(QStringLiteral("build/bin")); }
    QString path(const char *relative) const { return root_.filePath(QString::fromUtf8(relative)); }

    // Every path the fixture hands out lies under this folder, which is removed with the fixture.
    QTemporaryDir root_;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> saved_;
};

TEST_F(ProgramFolder, IsBesideABuiltProgramAndTheUsersOwnForAnInstalledOne) {
    struct Case {
        const char *what;
        bool installed;
        const char *radirivoHome, *xdgDataHome; // nullptr: unset
        const char *folder;                     // relative to the test's root
    };
    // The rows fix the precedence. RADIRIVO_HOME wins for built and installed programs alike. An
    // installed program otherwise uses an absolute XDG_DATA_HOME plus "radirivo"; a relative one
    // is ignored in favour of HOME/.local/share/radirivo. A built program uses its own bin folder.
    const Case cases[] = {
        {"built", false, nullptr, nullptr, "build/bin"},
        {"built, RADIRIVO_HOME", false, "elsewhere", nullptr, "elsewhere"},
        {"installed", true, nullptr, nullptr, "home/.local/share/radirivo"},
        {"installed, XDG_DATA_HOME", true, nullptr, "data", "data/radirivo"},
        {"installed, relative XDG_DATA_HOME", true, nullptr, "relative", "home/.local/share/radirivo"},
        {"installed, RADIRIVO_HOME", true, "elsewhere", "data", "elsewhere"},
    };
    for (const Case &c : cases) {
        // Both variables are cleared on each pass so a row never inherits the previous row's
        // settings.
        qunsetenv("RADIRIVO_HOME");
        qunsetenv("XDG_DATA_HOME");
        if (c.radirivoHome)
            qputenv("RADIRIVO_HOME", QFile::encodeName(path(c.radirivoHome)));
        // "relative" is passed through as a literal relative path; every other name is made
        // absolute under the root.
        if (c.xdgDataHome)
            qputenv("XDG_DATA_HOME", std::string_view(c.xdgDataHome) == "relative"
                                         ? QByteArray("relative/data")
                                         : QFile::encodeName(path(c.xdgDataHome)));
        const ProgramLayout layout = programLayout(c.installed ? installedBin() : buildBin());
        // The expected folder is cleaned the same way the layout's folder is compared, since
        // path() only joins root and relative name.
        EXPECT_EQ(layout.folder, QDir::cleanPath(path(c.folder))) << c.what;
        // Only an installed layout has a template folder; a built one gives an empty string.
        EXPECT_EQ(layout.templateFolder, c.installed ? shippedTemplate() : QString()) << c.what;
    }
}

// The template's AfterEate.txt is made read-only, and the test later writes to the user's copy, so
// copying must not carry that mode over.
TEST_F(ProgramFolder, FirstStartCopiesTheTemplateAndNeverReplacesTheUsersFiles) {
    writeFile(shippedTemplate() + QStringLiteral("/config.ini"), "[version]\r\nver=2.0.0\r\n");
    writeFile(shippedTemplate() + QStringLiteral("/BeforEate.txt"), "header");
    writeFile(shippedTemplate() + QStringLiteral("/AfterEate.txt"), "header");
    // Installed files are read-only; the user's copies must not be.
    ASSERT_TRUE(QFile::setPermissions(shippedTemplate() + QStringLiteral("/AfterEate.txt"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const ProgramLayout layout = programLayout(installedBin());
    ASSERT_TRUE(QDir().mkpath(layout.folder));
    // A user file already in place before the first start must survive it untouched.
    writeFile(layout.folder + QStringLiteral("/BeforEate.txt"), "header||2024-01-01;5.6");

    QString why;
    ASSERT_TRUE(prepareProgramFolder(layout, &why)) << why.toStdString();
    EXPECT_EQ(readAll(layout.folder + QStringLiteral("/BeforEate.txt")), "header||2024-01-01;5.6")
        << "the user's readings stay";
    EXPECT_EQ(readAll(layout.folder + QStringLiteral("/config.ini")), "[version]\r\nver=2.0.0\r\n");
    writeFile(layout.folder + QStringLiteral("/AfterEate.txt"), "header||2024-01-01;7.9");

    // A later start, after the package brought a new template.
    writeFile(shippedTemplate() + QStringLiteral("/config.ini"), "[version]\r\nver=3.0.0\r\n");
    // On a later start the user's config.ini stays as the user left it, even though the template
    // now ships a newer one.
    writeFile(layout.folder + QStringLiteral("/config.ini"), "[version]\r\nver=2.0.0\r\nuser=1\r\n");
    ASSERT_TRUE(prepareProgramFolder(layout, &why)) << why.toStdString();
    EXPECT_EQ(readAll(layout.folder + QStringLiteral("/config.ini")), "[version]\r\nver=2.0.0\r\nuser=1\r\n");
    EXPECT_EQ(readAll(layout.folder + QStringLiteral("/AfterEate.txt")), "header||2024-01-01;7.9");
    // Three files: config.ini, BeforEate.txt and AfterEate.txt.
    EXPECT_EQ(QDir(layout.folder).entryList(QDir::Files).size(), 3) << "no temporary file is left behind";

    // A program run from its build folder has no template, and nothing is copied.
    EXPECT_TRUE(prepareProgramFolder(programLayout(buildBin()), &why));
    // Preparing a built layout copies nothing, so its bin folder stays empty.
    EXPECT_TRUE(QDir(buildBin()).isEmpty());
}

TEST_F(ProgramFolder, SaysWhyWhenTheFolderCannotBeMade) {
    // The template holds a file, so preparing has something to copy and must first make the
    // folder.
    writeFile(shippedTemplate() + QStringLiteral("/config.ini"), "x");
    ASSERT_TRUE(QDir().mkpath(path("home")));
    // A plain file where the ".local" folder belongs makes creating .local/share/radirivo fail;
    // the reason must name that path.
    writeFile(path("home/.local"), "a file where the folder belongs");
    QString why;
    EXPECT_FALSE(prepareProgramFolder(programLayout(installedBin()), &why));
    EXPECT_TRUE(why.contains(QStringLiteral(".local/share/radirivo"))) << why.toStdString();
}

} // namespace
} // namespace radirivo::test

// Without a runtime folder from the session, the lock and the command socket
// live in a folder of the temporary folder that only this user can enter. What
// another local user put under that name first is never used, so nobody else can
// make every start say "already running".
#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace radirivo::test {
namespace {

constexpr uid_t otherUser = 4242;

// A folder nobody but this user can enter or change: a real folder (not a link),
// ours, with no access for the group or others.
::testing::AssertionResult isPrivateFolder(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return ::testing::AssertionFailure() << path.toStdString() << " is missing";
    if (!S_ISDIR(st.st_mode))
        return ::testing::AssertionFailure() << path.toStdString() << " is no folder";
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return ::testing::AssertionFailure() << path.toStdString() << " is owned by " << st.st_uid
                                             << " with mode " << std::oct << st.st_mode;
    return ::testing::AssertionSuccess();
}

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name :
             {"RADIRIVO_RUNTIME_DIR", "XDG_RUNTIME_DIR", "TMPDIR", "HOME", "XDG_CACHE_HOME"})
            saved.emplace_back(name,
                               qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qunsetenv("RADIRIVO_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        qputenv("HOME", QFile::encodeName(home.path()));
        ASSERT_EQ(QDir::tempPath(), tmp.path());
    }
    void TearDown() override {
        for (const auto &[name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    QString usualFolder() const { return tmp.filePath(QStringLiteral("radirivo-%1").arg(::getuid())); }

    QTemporaryDir tmp, home;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
};

TEST_F(RuntimeFolder, IsAlwaysAPrivateFolderOfThisUser) {
    struct Case {
        const char *what;
        std::function<void(const QString &usual)> before;
        bool usualIsUsed;
        bool needsRoot; // only root can give a folder to another user
    };
    // Another user's open folder, holding a lock file that user keeps locked.
    int heldByOther = -1;
    const Case cases[] = {
        {"nothing there yet", [](const QString &) {}, true, false},
        {"our own folder, left open to others",
         [](const QString &usual) {
             ASSERT_TRUE(QDir().mkdir(usual));
             ASSERT_EQ(::chmod(QFile::encodeName(usual).constData(), 0777), 0);
         },
         true, false},
        {"another user's folder with a held lock",
         [&heldByOther](const QString &usual) {
             ASSERT_TRUE(QDir().mkdir(usual));
             const QByteArray folder = QFile::encodeName(usual);
             ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
             const QByteArray lock = folder + "/radirivo.lock";
             heldByOther = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             ASSERT_GE(heldByOther, 0);
             ASSERT_EQ(::fchmod(heldByOther, 0666), 0);
             ASSERT_EQ(::flock(heldByOther, LOCK_EX | LOCK_NB), 0);
             ASSERT_EQ(::fchown(heldByOther, otherUser, otherUser), 0);
             ASSERT_EQ(::chown(folder.constData(), otherUser, otherUser), 0);
         },
         false, true},
        {"a link to a folder someone else chose",
         [this](const QString &usual) {
             ASSERT_TRUE(QDir().mkdir(tmp.filePath(QStringLiteral("chosen"))));
             ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("chosen")), usual));
         },
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QDir(usualFolder()).removeRecursively();
        QFile::remove(usualFolder());
        c.before(usualFolder());

        const QString folder = runtimeFolder();
        EXPECT_TRUE(isPrivateFolder(folder));
        EXPECT_EQ(folder == usualFolder(), c.usualIsUsed) << folder.toStdString();
        EXPECT_EQ(runtimeFolder(), folder) << "every start finds the same folder";
        InstanceGuard first(InstanceGuard::defaultLockPath());
        EXPECT_EQ(first.acquire(), InstanceGuard::Result::First);
        InstanceGuard second(InstanceGuard::defaultLockPath());
        EXPECT_EQ(second.acquire(), InstanceGuard::Result::AlreadyRunning);

        if (heldByOther >= 0) {
            ::close(heldByOther);
            heldByOther = -1;
        }
    }
}

TEST_F(RuntimeFolder, TheSessionsFolderComesFirst) {
    QTemporaryDir session;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session.path()));
    EXPECT_EQ(runtimeFolder(), session.path());
    QTemporaryDir own;
    qputenv("RADIRIVO_RUNTIME_DIR", QFile::encodeName(own.path()));
    EXPECT_EQ(runtimeFolder(), own.path());
}

} // namespace
} // namespace radirivo::test

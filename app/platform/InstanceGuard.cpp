#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace radirivo {

namespace {

// Makes path a folder that only this user can enter, or says that it cannot be:
// a folder another user made first, or a link, is never used, since whoever
// holds it could hold the lock or stand in for the command channel.
bool makePrivateFolder(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Ours, but open to others (made by hand, or under another umask): close it.
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

} // namespace

QString runtimeFolder() {
    QByteArray dir = qgetenv("RADIRIVO_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = qgetenv("XDG_RUNTIME_DIR");
    if (!dir.isEmpty() && QDir(QString::fromLocal8Bit(dir)).exists())
        return QString::fromLocal8Bit(dir);
    // The temporary folder is shared by every local user, who can take the name first.
    const QString shared = QDir::tempPath() + QStringLiteral("/radirivo-%1").arg(::getuid());
    if (makePrivateFolder(shared))
        return shared;
    // Then a folder in the home, where nobody else can make one.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/radirivo");
    makePrivateFolder(own);
    return own;
}

QString InstanceGuard::defaultLockPath() {
    return runtimeFolder() + QStringLiteral("/radirivo.lock");
}

InstanceGuard::InstanceGuard(QString lockPath) : path_(std::move(lockPath)) {}

InstanceGuard::~InstanceGuard() {
    if (fd_ >= 0)
        ::close(fd_);
}

InstanceGuard::Result InstanceGuard::acquire() {
    if (fd_ >= 0)
        return Result::First;
    const QByteArray native = QFile::encodeName(path_);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::TestFailed;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::TestFailed;
    }
    fd_ = fd;
    return Result::First;
}

} // namespace radirivo

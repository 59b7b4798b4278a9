#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace radirivo {

QString runtimeFolder() {
    QByteArray dir = qgetenv("RADIRIVO_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = qgetenv("XDG_RUNTIME_DIR");
    if (!dir.isEmpty() && QDir(QString::fromLocal8Bit(dir)).exists())
        return QString::fromLocal8Bit(dir);
    const QString own = QDir::tempPath() + QStringLiteral("/radirivo-%1").arg(::getuid());
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

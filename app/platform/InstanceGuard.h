#pragma once

#include <QString>

namespace radirivo {

// Folder for the per-user lock and command socket: RADIRIVO_RUNTIME_DIR,
// else XDG_RUNTIME_DIR, else a per-user name in the temporary folder when that
// is a private folder of this user, else a private folder in the user's cache.
QString runtimeFolder();

// One running copy per user. The lock is an advisory lock on a file, taken by
// exactly one process even when several start at the same moment, and released
// by the kernel when the holder ends, however it ends.
class InstanceGuard {
public:
    explicit InstanceGuard(QString lockPath = defaultLockPath());
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    enum class Result { First, AlreadyRunning, TestFailed };
    // TestFailed when the lock could not be tried at all; the caller runs on
    // as the first instance then, since a broken test must not stop the program.
    Result acquire();
    bool holds() const { return fd_ >= 0; }

    static QString defaultLockPath();

private:
    QString path_;
    int fd_ = -1;
};

} // namespace radirivo

#include "platform/GbkText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace radirivo {

namespace {

// GBK leaves ASCII as it is, and series files are mostly ASCII after a short
// Chinese header. Only the head up to the last non-ASCII character goes
// through the converter; the ASCII tail is copied, which is many times faster
// for a long series. A multi-byte GBK character ends at most one byte after
// its last byte above 0x7F, so the tail always starts on a character boundary.
qsizetype asciiTailStart(const QString &text) {
    const QChar *data = text.constData();
    for (qsizetype i = text.size(); i > 0; --i)
        if (data[i - 1].unicode() > 0x7F)
            // A lone high surrogate is judged by what follows it, so that
            // character goes to the converter with it.
            return data[i - 1].isHighSurrogate() ? std::min(i + 1, text.size()) : i;
    return 0;
}

qsizetype asciiTailStart(const QByteArray &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = bytes.size(); i > 0; --i)
        if (data[i - 1] > 0x7F)
            return std::min(i + 1, bytes.size());
    return 0;
}

QByteArray encodeGbk(const QString &text, QStringConverter::Flags flags, bool *failed) {
    const qsizetype tail = asciiTailStart(text);
    QByteArray out;
    if (tail > 0) {
        QStringEncoder enc("GBK", flags);
        out = enc.encode(QStringView(text).left(tail));
        if (failed)
            *failed = enc.hasError();
    }
    out += QStringView(text).mid(tail).toLatin1();
    return out;
}

} // namespace

QByteArray toGbk(const QString &text) {
    return encodeGbk(text, QStringConverter::Flag::Default, nullptr);
}

std::optional<QByteArray> toGbkStrict(const QString &text) {
    bool failed = false;
    QByteArray out = encodeGbk(text, QStringConverter::Flag::Stateless, &failed);
    if (failed)
        return std::nullopt;
    return out;
}

QString fromGbk(const QByteArray &bytes) {
    const qsizetype tail = asciiTailStart(bytes);
    QString out;
    if (tail > 0) {
        QStringDecoder dec("GBK");
        out = dec.decode(QByteArrayView(bytes.constData(), tail));
    }
    out += QLatin1StringView(bytes.constData() + tail, bytes.size() - tail);
    return out;
}

namespace {

QString systemError(const QString &what, const QString &path, int err) {
    // "无法…文件": could not … the file; the system's own description follows.
    return QStringLiteral("%1“%2”：%3")
        .arg(what, QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

bool readFileBytes(const QString &path, QByteArray *out, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError(QStringLiteral("无法读取文件"), path, errno);
        return false;
    }
    QByteArray data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            if (error)
                *error = systemError(QStringLiteral("无法读取文件"), path, err);
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, n);
    }
    ::close(fd);
    *out = std::move(data);
    return true;
}

namespace {

// The temporary files of a file are its name, ".tmp" and six characters (mkostemp's).
constexpr char tempInfix[] = ".tmp";
constexpr size_t tempSuffixLength = 6;

// Removes the temporary files that earlier writes of path left behind when their
// process was killed between creating and renaming them. A writer holds a lock on
// its temporary file for as long as it lives, so one still being written is kept.
void removeLeftoverTempFiles(const QByteArray &native) {
    const QByteArray dirPath = QFile::encodeName(QFileInfo(QFile::decodeName(native)).absolutePath());
    const QByteArray prefix = QFile::encodeName(QFileInfo(QFile::decodeName(native)).fileName()) + tempInfix;
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (length != size_t(prefix.size()) + tempSuffixLength ||
            std::memcmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue; // not a file of ours (a link, say), or gone already
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error) {
    const QString writeFailed = QStringLiteral("无法写入文件");
    const QByteArray native = QFile::encodeName(path);
    removeLeftoverTempFiles(native);
    QByteArray tmpl = native + tempInfix + QByteArray(tempSuffixLength, 'X');
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError(writeFailed, path, errno);
        return false;
    }
    auto fail = [&](int err) {
        ::unlink(tmpl.constData());
        ::close(fd);
        if (error)
            *error = systemError(writeFailed, path, err);
        return false;
    };
    // Marks the file as being written until this process closes it or dies, so
    // that the leftover sweep of another write leaves it alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno);
    // Keep the permissions the file had; a new file gets the usual ones.
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(native.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        return fail(errno);

    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    // Renamed while still locked: a sweep never takes the file between the two.
    if (::rename(tmpl.constData(), native.constData()) != 0)
        return fail(errno);
    ::close(fd); // the data is on disk already (fsync above)
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

QString cutToGbkBytes(const QString &text, int maxBytes) {
    if (maxBytes <= 0)
        return {};
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character.
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int bytes = int(toGbk(text.mid(i, len)).size());
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += len;
    }
    return text.left(i);
}

} // namespace radirivo

// The download control against any answer a server may give: the status line and
// headers it reads (status, version, Content-Length, Content-Range) and the body,
// through GetFileInformation, DownLoad and DLResume. A download the control calls
// complete holds exactly the bytes announced; a refused resume leaves the file alone.
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "download/DownLoadControl.h"
#include "support/ScriptedHttpServer.h"

#include <QFile>
#include <QRegularExpression>
#include <mutex>

using namespace radirivo;
using namespace radirivo::download;

namespace {

// The server answers every request with the bytes of the current input.
struct Answers {
    std::mutex mutex;
    std::string bytes;
};

Answers &answers() {
    static Answers a;
    return a;
}

test::ScriptedHttpServer &server() {
    static auto *s = new test::ScriptedHttpServer(
        [](const std::string &) {
            std::lock_guard lock(answers().mutex);
            return test::Answer{{answers().bytes}};
        },
        false); // a run of inputs that redirect to themselves makes millions of requests
    return *s;
}

QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

RADIRIVO_FUZZ_TARGET("download_headers") {
    fuzz::ensureQtApplication();
    fuzz::Input in(data, size);
    const unsigned flags = in.byte();
    // The last part of the address, which KeepType takes the file type from.
    QString path = QString::fromLatin1(fuzz::bytes(in.piece(24)));
    path.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    {
        std::lock_guard lock(answers().mutex);
        answers().bytes = std::string(in.rest());
    }

    const QString target = fuzz::scratchFolder() + QStringLiteral("/file1.tmp");
    QFile::remove(target);
    const QByteArray existing = "already here";
    if (flags & 2) {
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write(existing);
    }
    // Ends the run with every connection of this input closed, so that none is still
    // being served in the next (and taken for a leak of it).
    struct CloseConnections {
        ~CloseConnections() { server().closeConnections(2000); }
    } const closeConnections;
    DownLoadControl control;
    control.setRequestTimeout(3000);
    control.setSaveLocation(target);
    control.setKeepType(flags & 4);
    control.setURL(server().url("/" + path.toStdString()));
    int completed = 0;
    QObject::connect(&control, &DownLoadControl::DLComplete, [&] { ++completed; });

    if (flags & 2) {
        // A resume of the file already there: only a matching 206 may add to it.
        control.GetFileInformation();
        control.DLResume();
        RADIRIVO_FUZZ_CHECK(contents(target).startsWith(existing));
        return;
    }
    control.GetFileInformation();
    if (!control.FileExists())
        return;
    control.DownLoad();
    // Where the answer announced its length, a complete download is that long.
    if (completed && !(flags & 4) && control.FileSize() > 0)
        RADIRIVO_FUZZ_CHECK(contents(target).size() == control.FileSize());
}

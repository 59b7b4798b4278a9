/*
 * Carries out the control's calls. GetFileInformation sends the request through the InetClient and
 * turns the status line and Content-Length into FileExists, ResumeSupported and FileSize. DownLoad
 * and DLResume then read the body chunk by chunk into a file through transfer, receive and
 * reportProgress. Every wait for the network runs a nested event loop, which Cancel, Pause and the
 * destructor can end early through waitLoop_. After each nested loop a QPointer shows whether the
 * control still exists before any member is touched. Failures inside a transfer are thrown as
 * TransferFailure and become code 1 in the calling method.
 */
#include "download/DownLoadControl.h"

#include "download/InetClient.h"
#include "download/PropertyBag.h"
#include "download/TransferText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <limits>

namespace radirivo::download {

namespace {

// An unexpected failure inside a transfer: it ends the call with code 1.
struct TransferFailure {};

// How often a transfer that never has to wait for data still lets the host's events run.
constexpr qint64 kYieldIntervalMs = 10;
// How often a paused transfer wakes to say so.
constexpr int kPausePassMs = 100;

// These keys store the properties in a PropertyBag, and most setters reuse them as propertyChanged
// names. setURL and setROLLBACK pass names of their own.
const QString kKeyURL = QStringLiteral("URL");
const QString kKeyCHUNK = QStringLiteral("CHUNK");
const QString kKeySaveLocation = QStringLiteral("SaveLocation");
const QString kKeyKeepType = QStringLiteral("KeepType");
const QString kKeyOnlineCheck = QStringLiteral("OnlineCheck");
const QString kKeyPromptOverwrite = QStringLiteral("PromptOverwrite");

// Seconds since the first call. The static timer starts the first time the clock is read, so
// values begin near zero and only grow.
double monotonicSeconds() {
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(started.nsecsElapsed()) / 1e9;
}

// One shared system query serves every control that has not been given its own;
// setConnectionQuery(nullptr) returns to it.
const ConnectionQuery &systemConnectionQuery() {
    static const SystemConnectionQuery query;
    return query;
}

// A file as the control sees one: a name in a directory listing, so not a folder.
bool fileExists(const QString &path) {
    return QFileInfo(path).isFile();
}

// Content-Length as a 32-bit number, or nothing.
std::optional<qint32> contentLength(const QString &text) {
    // toInt fails on empty text, on non-digits and on values beyond 32 bits. For example, " 2048 "
    // gives 2048 after trimming, while "3000000000" gives nothing.
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

qint32 checkedInt32(double value) {
    // The range test is negated so that NaN also throws, because both comparisons are false for
    // NaN.
    if (!(value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()))
        throw TransferFailure{};
    return static_cast<qint32>(value);
}

// Clears the running mark at the end of a call, unless the control went with it.
class RunningCall {
public:
    // Only the outermost call enters. A nested call finds running_ already true, leaves it alone
    // and is told not to go on.
    RunningCall(DownLoadControl *control, bool &running) : control_(control), running_(running) {
        entered_ = !running_;
        if (entered_)
            running_ = true;
        else
            qWarning("DownLoad control: a transfer call made while another runs is ignored");
    }
    // The QPointer is null if the control was destroyed during the call. running_ then lies inside
    // the destroyed object and is not written.
    ~RunningCall() {
        if (entered_ && control_)
            running_ = false;
    }
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;
    bool entered() const { return entered_; }

private:
    QPointer<DownLoadControl> control_;
    bool &running_;
    bool entered_ = false;
};

} // namespace

QString DownLoadControl::defaultURL() {
    return QStringLiteral("http://example.com/");
}

QString DownLoadControl::defaultSaveLocation() {
    // Computed once per process: the runtime folder when the platform has one, else the temporary
    // folder.
    static const QString location = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        return QDir(folder).filePath(QStringLiteral("file1.tmp"));
    }();
    return location;
}

// The InetClient is a child of the control, so it is destroyed with it. Its secure-connection
// failures are forwarded signal to signal as SecureConnectionFailed.
DownLoadControl::DownLoadControl(QObject *parent)
    : QObject(parent), URL_(defaultURL()), SaveLocation_(defaultSaveLocation()), I1_(new InetClient(this)),
      connectionQuery_(&systemConnectionQuery()), clock_(monotonicSeconds) {
    connect(I1_, &InetClient::secureConnectionFailed, this, &DownLoadControl::SecureConnectionFailed);
}

DownLoadControl::~DownLoadControl() {
    // A call waiting in its nested loop returns as soon as the loop ends.
    wake();
}

template <typename T> void DownLoadControl::assign(T &member, T value, const QString &name) {
    // The member is set before the signal, so a slot that reads the property sees the new value.
    member = std::move(value);
    emit propertyChanged(name);
}

void DownLoadControl::setURL(const QString &url) {
    assign(URL_, url, QStringLiteral("Url"));
}
void DownLoadControl::setCHUNK(qint32 bytes) {
    assign(CHUNK_, bytes, kKeyCHUNK);
}
void DownLoadControl::setSaveLocation(const QString &path) {
    assign(SaveLocation_, path, kKeySaveLocation);
}
void DownLoadControl::setKeepType(bool keep) {
    assign(KeepType_, keep, kKeyKeepType);
}
void DownLoadControl::setOnlineCheck(bool check) {
    assign(OnlineCheck_, check, kKeyOnlineCheck);
}
void DownLoadControl::setPromptOverwrite(bool prompt) {
    assign(PromptOverwrite_, prompt, kKeyPromptOverwrite);
}
void DownLoadControl::setROLLBACK(qint32 bytes) {
    assign(ROLLBACK_, bytes, QStringLiteral("ROLLBACK"));
}

// A missing or unreadable entry falls back to the same default that writeProperties passes. CHUNK
// only has to read as a number here; a value below 1 ends a later transfer in receive with code 1.
void DownLoadControl::readProperties(PropertyBag &bag) {
    const auto readBool = [&bag](const QString &key, bool fallback) {
        const QVariant v = bag.readProperty(key, fallback);
        return v.canConvert<bool>() ? v.toBool() : fallback;
    };
    URL_ = bag.readProperty(kKeyURL, defaultURL()).toString();
    bool ok = false;
    const qint32 chunk = bag.readProperty(kKeyCHUNK, defaultCHUNK).toInt(&ok);
    CHUNK_ = ok ? chunk : defaultCHUNK;
    SaveLocation_ = bag.readProperty(kKeySaveLocation, defaultSaveLocation()).toString();
    KeepType_ = readBool(kKeyKeepType, false);
    OnlineCheck_ = readBool(kKeyOnlineCheck, false);
    PromptOverwrite_ = readBool(kKeyPromptOverwrite, false);
}

void DownLoadControl::writeProperties(PropertyBag &bag) const {
    bag.writeProperty(kKeyURL, URL_, defaultURL());
    bag.writeProperty(kKeyCHUNK, CHUNK_, defaultCHUNK);
    bag.writeProperty(kKeySaveLocation, SaveLocation_, defaultSaveLocation());
    bag.writeProperty(kKeyKeepType, KeepType_, false);
    bag.writeProperty(kKeyOnlineCheck, OnlineCheck_, false);
    bag.writeProperty(kKeyPromptOverwrite, PromptOverwrite_, false);
}

void DownLoadControl::setConnectionQuery(const ConnectionQuery *query) {
    // A null query puts back the shared system query instead of leaving no query.
    connectionQuery_ = query ? query : &systemConnectionQuery();
}

void DownLoadControl::setSslConfiguration(const QSslConfiguration &configuration) {
    I1_->setSslConfiguration(configuration);
}

void DownLoadControl::setClock(std::function<double()> secondsNow) {
    // An empty function puts back the monotonic clock.
    clock_ = secondsNow ? std::move(secondsNow) : std::function<double()>(monotonicSeconds);
}

void DownLoadControl::Cancel() {
    // The flag only acts where it is tested. A cancellable wait ends at once because wake() quits
    // its loop, but the header wait of GetFileInformation sees the flag only after the headers
    // arrive.
    CCancel_ = true;
    emit StatusChange(QStringLiteral("Cancelling.."));
    wake();
}

void DownLoadControl::Pause(bool blnPause) {
    // The pause takes effect in yieldWhilePaused after the current chunk. wake() ends a running
    // pass early, so the pause loop tests CPause_ again at once instead of after up to 100 ms.
    CPause_ = blnPause;
    if (!blnPause)
        emit StatusChange(QStringLiteral("Unpausing"));
    wake();
}

void DownLoadControl::GetFileInformation() {
    const RunningCall call(this, running_);
    if (!call.entered())
        return;
    // A cancel left pending by an earlier call is dropped here, since mayTransfer leaves the flag
    // set, so it does not end this new request.
    CCancel_ = false;
    if (OnlineCheck_ && !checkConnection())
        return;

    I1_->setURL(URL_);
    I1_->execute();
    emit StatusChange(QStringLiteral("Initiating Connection."));
    // The wait does not look at CCancel: a cancel takes effect once the headers are in.
    if (!waitForClient([this] { return !I1_->stillExecuting(); }, false))
        return;
    emit StatusChange(QStringLiteral("Connection Accepted, Retrieving File Information."));

    // The cancel is tested both before and after the status is read, so a Cancel made from a
    // StatusChange handler above is still honoured. The flag is cleared so the next call starts
    // fresh.
    const auto actOnCancel = [this] {
        if (!CCancel_)
            return false;
        CCancel_ = false;
        I1_->cancel(); // a cancelled answer is not there for DownLoad to save
        emit DLECode(4);
        emit StatusChange(QStringLiteral("cancelled."));
        return true;
    };
    if (actOnCancel())
        return;

    const QString H = I1_->headerBlock();
    if (H.isEmpty()) { // no answer at all: refused, unreachable, timed out
        reportHeaderFailure();
        return;
    }
    // In a status line such as "HTTP/1.1 404 Not Found" the first nine characters are "HTTP/1.1 ".
    // Characters 9 to 11 are therefore the code "404", and characters 5 to 7 are the version "1.1"
    // tested below.
    const QString status = H.mid(9, 3);
    if (status == QLatin1String("401")) {
        emit StatusChange(QStringLiteral("Unauthorized Access, Download Terminated!"));
        emit DLECode(401);
        emit DLError(QStringLiteral("Unauthorized Access!"));
        ResumeSupported_ = false;
        I1_->cancel();
        FileExists_ = true;
        FileSize_ = 0;
        return;
    }
    if (status == QLatin1String("403")) {
        emit StatusChange(QStringLiteral("Access Denied, Download Terminated!"));
        emit DLECode(403);
        emit DLError(QStringLiteral("Access Denied!"));
        ResumeSupported_ = false;
        FileExists_ = true;
        FileSize_ = 0;
        I1_->cancel();
        return;
    }
    // A missing file is code 2 and raises no DLError text. FileExists becomes false, which lets a
    // host tell this case from the 401 and 403 refusals.
    if (status == QLatin1String("404")) {
        emit DLECode(2);
        FileExists_ = false;
        FileSize_ = 0;
        I1_->cancel();
        return;
    }
    if (!status.startsWith(QLatin1Char('2'))) {
        // Any other refusal (a server error, say): its error page is not the file.
        FileExists_ = false;
        FileSize_ = 0;
        reportHeaderFailure();
        return;
    }
    if (actOnCancel())
        return;

    // An HTTP/1.1 answer marks resume as supported; DLResume requires this before it sends a Range
    // request.
    if (H.mid(5, 3) == QLatin1String("1.1"))
        ResumeSupported_ = true;
    FileExists_ = true;
    // Moving the start one second back keeps the elapsed time above zero for the first progress
    // report. For example, with the clock at 100, startTime_ is 99, and a first chunk read at
    // 100.5 gives an elapsed time of 1.5 s.
    startTime_ = clock_() - 1.0;
    // A 2xx answer without a readable 32-bit Content-Length ends as a header failure with code 3.
    const auto size = contentLength(I1_->header("Content-Length"));
    if (!size) {
        reportHeaderFailure();
        return;
    }
    FileSize_ = *size;
    emit StatusChange(QStringLiteral("Retrieving File Information Complete!"));
}

// What both transfers check first: a pending cancel returns at once, leaving the
// flag set; a connection found missing is reported.
bool DownLoadControl::mayTransfer() {
    if (CCancel_)
        return false;
    // Connected_ holds the result of the last checkConnection, which only GetFileInformation
    // makes. With OnlineCheck off it is not consulted.
    if (OnlineCheck_ && !Connected_) {
        reportNoConnection();
        I1_->cancel();
        return false;
    }
    return true;
}

void DownLoadControl::DownLoad() {
    const RunningCall call(this, running_);
    if (!call.entered() || !mayTransfer())
        return;
    try {
        I1_->setURL(URL_);
        // Nothing to read (no information asked for, or it failed): no file is touched.
        if (!I1_->hasRequest())
            throw TransferFailure{};
        QString target = SaveLocation_;
        // With KeepType, keepTypeName builds the target from the URL and the save location. If it
        // yields no name, the download fails with code 1.
        if (KeepType_) {
            const auto kept = keepTypeName(URL_, SaveLocation_);
            if (!kept)
                throw TransferFailure{};
            target = *kept;
        }
        const auto settled = settleExistingTarget(target);
        if (!settled) { // the user gave up choosing a name: nothing is written
            emit DLECode(4);
            emit StatusChange(QStringLiteral("Cancelled."));
            I1_->cancel();
            return;
        }
        QFile file(*settled);
        // Truncate empties a file kept under its own name after the overwrite questions, so it is
        // written afresh.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw TransferFailure{};
        transfer(file, 0);
    } catch (const TransferFailure &) {
        reportDownloadFailure();
    }
}

void DownLoadControl::DLResume() {
    const RunningCall call(this, running_);
    if (!call.entered() || !mayTransfer())
        return;
    try {
        I1_->setURL(URL_);
        // A resume continues SaveLocation itself; the KeepType name is not used here.
        const QString target = SaveLocation_;
        if (!fileExists(target)) {
            emit DLError(QStringLiteral("Resume File Not Found!"));
            emit DLECode(6);
            emit StatusChange(QStringLiteral("Resume File Not Found, Aborting Download!"));
            return;
        }
        if (!ResumeSupported_) {
            reportResumeNotSupported();
            return;
        }
        const qint64 existing = QFileInfo(target).size();
        // Asks for the rest of the file from the bytes already on disk. For example, a 4096-byte
        // partial file sends "Range: bytes=4096-", and the answer must be a 206 whose
        // Content-Range starts with "bytes 4096-".
        I1_->execute(QStringLiteral("Range: bytes=%1-\r\n").arg(existing));
        if (!waitForClient([this] { return !I1_->stillExecuting(); }, false))
            return;
        // Only the part asked for may be appended. A server that ignores the range
        // sends the whole file again (200), which appended would corrupt the file.
        const QString status = I1_->headerBlock().mid(9, 3);
        if (status == QLatin1String("200")) {
            I1_->cancel();
            reportResumeNotSupported();
            return;
        }
        const QString expectedRange = QStringLiteral("bytes %1-").arg(existing);
        if (status != QLatin1String("206") ||
            !I1_->header("Content-Range").trimmed().startsWith(expectedRange))
            throw TransferFailure{};
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            throw TransferFailure{};
        transfer(file, existing);
    } catch (const TransferFailure &) {
        reportDownloadFailure();
    }
}

void DownLoadControl::transfer(QFile &file, qint64 alreadyThere) {
    emit StatusChange(QStringLiteral("Opening ") + file.fileName() + QStringLiteral(" For DATA Input."));
    // InDL_ is raised before the body is read and is lowered only after the file is complete.
    InDL_ = true;
    // Cancelled has already reported code 4. Destroyed means the control is gone, so nothing after
    // this point may touch a member.
    if (receive(file, alreadyThere) != LoopEnd::Complete)
        return;
    InDL_ = false;
    emit DLComplete();
    emit StatusChange(QStringLiteral("Download Successful!"));
    I1_->cancel();
}

DownLoadControl::LoopEnd DownLoadControl::receive(QFile &file, qint64 alreadyThere) {
    qint64 received = 0;
    // Restarted so the 10 ms yield interval counts from the start of the body.
    hostServed_.start();
    for (;;) {
        // This catches a cancel made during the wait below as well, which comes back here through
        // continue. The partial file is closed and code 4 is reported.
        if (CCancel_) {
            CCancel_ = false;
            file.close();
            emit DLECode(4);
            emit StatusChange(QStringLiteral("Cancelled."));
            return LoopEnd::Cancelled;
        }
        // Tested on every pass because a host may change CHUNK from a handler during a wait, and a
        // size below 1 would read nothing.
        if (CHUNK_ < 1)
            throw TransferFailure{};
        // The wait returns only once bytes are waiting or the client is at its end. The read below
        // is therefore empty only at the end of the body.
        if (!waitForClient([this] { return I1_->bytesAvailable() > 0 || I1_->atEnd(); }, true))
            return LoopEnd::Destroyed;
        if (CCancel_)
            continue;
        const QByteArray chunk = I1_->readChunk(CHUNK_);
        // A short write, such as on a full disk, fails the transfer with code 1.
        if (file.write(chunk) != chunk.size())
            throw TransferFailure{};
        received += chunk.size();
        reportProgress(received, alreadyThere);
        if (!yieldWhilePaused())
            return LoopEnd::Destroyed;
        // Only the end of the body ends the loop: a short read in the middle of it
        // is just what the network had so far.
        if (chunk.isEmpty())
            break;
        // A fast link whose data is always ready would never enter a nested loop. This call lets
        // the host's events run at least about every 10 ms.
        if (hostServed_.elapsed() >= kYieldIntervalMs && !yieldToHost())
            return LoopEnd::Destroyed;
    }
    // A body that stopped short of its length (the connection dropped, the server
    // fell silent) is not a finished file.
    if (!I1_->bodyComplete() || !file.flush())
        throw TransferFailure{};
    file.close();
    return LoopEnd::Complete;
}

void DownLoadControl::reportProgress(qint64 received, qint64 alreadyThere) {
    // Continuing the example from GetFileInformation: 1024 bytes received at 1.5 s give a rate of
    // about 682.7 bytes/s. With FileSize 10240 and nothing there before, the time left is (10240 -
    // 1024) / 682.7, or about 13.5 s.
    const double elapsed = clock_() - startTime_;
    if (elapsed == 0)
        throw TransferFailure{};
    const float rate = static_cast<float>(static_cast<double>(received) / elapsed);
    if (rate == 0)
        throw TransferFailure{};
    const qint64 total = received + alreadyThere;
    // What is left is what the file lacks, the part already there before a resume included.
    const float left =
        static_cast<float>((static_cast<double>(FileSize_) - static_cast<double>(total)) / rate);
    emit Rate(speedText(rate));
    emit TimeLeft(timeText(left));
    emit RecievedBytes(checkedInt32(static_cast<double>(total)));
    // Tested after RecievedBytes, so that event is still raised. The test keeps the percentage
    // below from dividing by zero.
    if (FileSize_ == 0)
        throw TransferFailure{};
    // For example, 1024 of 10240 bytes is 1024 / 10240 * 100 = 10, which roundHalfEven keeps as
    // 10.
    emit Percent(checkedInt32(roundHalfEven(static_cast<double>(total) / FileSize_ * 100)));
    emit StatusChange(QStringLiteral("Recieving File, Inputting DATA to File."));
}

std::optional<QString> DownLoadControl::settleExistingTarget(QString target) {
    // A target that is not a file is used as it is; this includes a folder of that name.
    if (!fileExists(target))
        return target;
    const auto remove = [](const QString &path) {
        if (!QFile::remove(path))
            throw TransferFailure{};
    };
    // Without PromptOverwrite an existing file is deleted without asking. A failed delete fails
    // the download with code 1.
    if (!PromptOverwrite_) {
        remove(target);
        return target;
    }
    if (!prompts_)
        return std::nullopt;
    if (prompts_->askYesNo(QStringLiteral("Would you like to overwrite the file at: ") + target +
                               QStringLiteral(" ?"),
                           QStringLiteral("Overwrite?"), Prompts::Icon::Information)) {
        remove(target);
        return target;
    }
    for (;;) {
        const auto answer = prompts_->inputBox(
            QStringLiteral("Please type in a new file path and name.\nExample: C:\\File2.txt"),
            QStringLiteral("New File..."), target);
        if (!answer)
            return std::nullopt;
        // The answer is compared as text. An empty answer, " ", or an answer starting with a
        // control character such as a tab is refused, while " a" passes because it sorts after "
        // ".
        if (*answer <= QStringLiteral(" ")) {
            prompts_->message(QStringLiteral("You didn't specify a file!"), QStringLiteral("Error!"),
                              Prompts::Icon::Exclamation);
            continue;
        }
        // If the user answers No, the old name is kept. It is not deleted here, but DownLoad opens
        // it with Truncate.
        if (*answer == target) {
            if (prompts_->askYesNo(
                    QStringLiteral("You typed in the same file! Would you like type in a different file?"),
                    QStringLiteral("Try Again?"), Prompts::Icon::Critical))
                continue;
            return target; // kept, and written afresh
        }
        // A different name is used as typed. Opening it with Truncate in DownLoad replaces any
        // content it already has.
        return *answer;
    }
}

bool DownLoadControl::checkConnection() {
    const Connectivity state = connectionQuery_->query();
    // Each flag raises its own ConnectionState line, so a computer with both a LAN and a proxy
    // gets two lines.
    if (state.flags & Connectivity::Modem)
        emit ConnectionState(QStringLiteral("Connected Via Modem."));
    if (state.flags & Connectivity::Lan)
        emit ConnectionState(QStringLiteral("Connected Via LAN."));
    if (state.flags & Connectivity::Proxy)
        emit ConnectionState(QStringLiteral("Connected Through A Proxy."));
    if (!state.connected) {
        if (prompts_)
            prompts_->message(QStringLiteral("You are not currently connected to the internet!\n"
                                             "The download will be aborted!"),
                              QString(), Prompts::Icon::None);
        Connected_ = false;
        reportNoConnection();
        return false;
    }
    // Stored so that the later DownLoad or DLResume can refuse in mayTransfer without querying
    // again.
    Connected_ = true;
    return true;
}

void DownLoadControl::reportNoConnection() {
    emit DLECode(5);
    emit DLError(QStringLiteral("No Connection Found!"));
    emit StatusChange(QStringLiteral("Download aborted, no connection present!"));
}

void DownLoadControl::reportHeaderFailure() {
    // Nothing of a response that could not be read is left for DownLoad to save.
    I1_->cancel();
    emit DLError(QStringLiteral("Error Reading File Headers."));
    emit StatusChange(QStringLiteral("Error Reading File Headers!"));
    emit DLECode(3);
}

void DownLoadControl::reportDownloadFailure() {
    // Code 1 is where every TransferFailure ends. The request is then dropped through cancel().
    emit DLError(QStringLiteral("Error Downloading File from : ") + URL_);
    emit StatusChange(QStringLiteral("Download Aborted Due To Error In Download!"));
    emit DLECode(1);
    I1_->cancel();
}

void DownLoadControl::reportResumeNotSupported() {
    emit DLError(QStringLiteral("Resume Not Supported!"));
    emit DLECode(7);
    emit StatusChange(QStringLiteral("Resume NotSupported, Aborting Download!"));
}

// Runs the host's events until ready() holds, or until Cancel when cancellable. A
// client silent for the request timeout has its request dropped, which ends any
// wait on it. Returns false when the control was destroyed meanwhile; the caller
// then returns at once.
bool DownLoadControl::waitForClient(const std::function<bool()> &ready, bool cancellable) {
    // If the condition already holds, no loop is built and hostServed_ is not restarted.
    if (ready())
        return true;
    QPointer<DownLoadControl> self(this);
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(requestTimeoutMs_);
    // If the client stays silent for the whole timeout, the request is cancelled and the loop
    // quits, which ends the wait.
    connect(&silence, &QTimer::timeout, &loop, [this, &loop] {
        I1_->cancel();
        loop.quit();
    });
    // Each activity re-arms the silence timer and quits the loop, so the condition is tested
    // again.
    connect(I1_, &InetClient::activity, &loop, [&silence, &loop] {
        silence.start();
        loop.quit();
    });
    silence.start();
    // Stored so that wake() can quit this loop from Cancel, Pause or the destructor.
    waitLoop_ = &loop;
    while (!ready() && !(cancellable && CCancel_)) {
        loop.exec();
        // After destruction, waitLoop_ and every other member belong to a dead object, so the
        // method returns without touching them.
        if (!self)
            return false;
    }
    waitLoop_ = nullptr;
    // The nested loop has just served the host's events, so the 10 ms yield count restarts.
    hostServed_.start();
    return true;
}

bool DownLoadControl::yieldWhilePaused() {
    QPointer<DownLoadControl> self(this);
    // Each pass is a nested loop of about 100 ms. "Paused." is raised after every pass while the
    // pause lasts.
    while (CPause_) {
        QEventLoop loop;
        QTimer::singleShot(kPausePassMs, &loop, &QEventLoop::quit);
        waitLoop_ = &loop;
        loop.exec();
        if (!self)
            return false;
        waitLoop_ = nullptr;
        hostServed_.start();
        emit StatusChange(QStringLiteral("Paused."));
    }
    return true;
}

bool DownLoadControl::yieldToHost() {
    QPointer<DownLoadControl> self(this);
    // This runs whatever events are pending, which may include a Cancel, a Pause or the deletion
    // of the control.
    QCoreApplication::processEvents();
    if (!self)
        return false;
    hostServed_.start();
    return true;
}

void DownLoadControl::wake() {
    // Only a wait in progress has a loop to quit; otherwise this does nothing.
    if (waitLoop_)
        waitLoop_->quit();
}

} // namespace radirivo::download

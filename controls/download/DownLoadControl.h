#pragma once

#include "download/ConnectionQuery.h"
#include "download/Prompts.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QEventLoop;
class QFile;

namespace radirivo::download {

class InetClient;
class PropertyBag;

// The invisible download control: fetches one file over HTTP into a local file, in
// chunks, reporting progress, speed and time left through its events.
//
// A host drives it in two steps on its own thread: GetFileInformation() sends the
// request and reads the response headers; if FileSize() is at least 1, DownLoad()
// reads the body into the target file (or DLResume() continues a partial file). Each
// call runs to completion and raises its events from inside; while it waits for the
// network it runs a nested event loop, so the host's timers, windows and its own
// calls of Cancel() and Pause() keep being served. GetFileInformation(), DownLoad()
// and DLResume() called while one of them is running (from an event handler, or
// from a host event served during a wait) return at once and raise nothing.
//
// The type is DownLoadControl because its method DownLoad() cannot share the class's
// name; hosts name the instance (objectName) as they name their controls.
class DownLoadControl : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 defaultCHUNK = 1024;
    // Any fixed address serves; example.com is reserved for such use.
    static QString defaultURL();
    // "file1.tmp" in the user's private runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultSaveLocation();
    // How long the client may stay silent, waiting for headers or body bytes,
    // before the request is dropped.
    static constexpr int defaultRequestTimeoutMs = 60000;

    explicit DownLoadControl(QObject *parent = nullptr);
    ~DownLoadControl() override;

    // Properties. Each setter raises propertyChanged with the property's name
    // ("Url" for URL).
    QString URL() const { return URL_; }
    void setURL(const QString &url);
    qint32 CHUNK() const { return CHUNK_; }
    void setCHUNK(qint32 bytes);
    QString SaveLocation() const { return SaveLocation_; }
    void setSaveLocation(const QString &path);
    bool KeepType() const { return KeepType_; }
    void setKeepType(bool keep);
    bool OnlineCheck() const { return OnlineCheck_; }
    void setOnlineCheck(bool check);
    bool PromptOverwrite() const { return PromptOverwrite_; }
    void setPromptOverwrite(bool prompt);
    // Kept for the host; nothing here uses it, and it is not stored.
    qint32 ROLLBACK() const { return ROLLBACK_; }
    void setROLLBACK(qint32 bytes);

    // State, read-only.
    bool InDL() const { return InDL_; }
    bool AResume() const { return ResumeSupported_; }
    bool ResumeSupported() const { return ResumeSupported_; }
    bool CPause() const { return CPause_; }
    bool CCancel() const { return CCancel_; }
    bool Connected() const { return Connected_; }
    bool FileExists() const { return FileExists_; }
    qint32 FileSize() const { return FileSize_; }

    // The stored properties under the keys "URL", "CHUNK", "SaveLocation", "KeepType",
    // "OnlineCheck" and "PromptOverwrite", each with its default. A stored value that
    // does not read as its type counts as missing.
    void readProperties(PropertyBag &bag);
    void writeProperties(PropertyBag &bag) const;

    // What the host supplies. Without prompts no notice is shown, and an existing
    // file that PromptOverwrite would ask about is left alone (the download ends as
    // cancelled). Neither is owned.
    void setPrompts(Prompts *prompts) { prompts_ = prompts; }
    void setConnectionQuery(const ConnectionQuery *query);
    // Seconds on a clock that does not wrap (by default a monotonic one).
    void setClock(std::function<double()> secondsNow);
    void setRequestTimeout(int ms) { requestTimeoutMs_ = ms; }
    // The TLS settings of the requests sent from now on, such as the authorities
    // an https address is checked against; Qt's defaults (the system's store)
    // while null. Not stored with the properties.
    void setSslConfiguration(const QSslConfiguration &configuration);

    void GetFileInformation();
    void DownLoad();
    void DLResume();
    void Cancel();
    void Pause(bool blnPause);

signals:
    // The control's events, in their declaration order.
    void DLComplete();
    void DLError(const QString &text);
    void DLECode(qint32 code);
    void RecievedBytes(qint32 bytes);
    void Percent(qint32 percent);
    void StatusChange(const QString &status);
    void Rate(const QString &speed);
    void TimeLeft(const QString &timeLeft);
    void ConnectionState(const QString &line);
    // A request found no secure connection: an https address whose certificate
    // is not trusted, has expired or names another host. Raised as the request
    // ends, before the failure event of the call that sent it; the errors are
    // empty when the handshake failed without naming one. A certificate's fault
    // is never ignored.
    void SecureConnectionFailed(const QUrl &url, const QList<QSslError> &errors, const QString &errorText);

    void propertyChanged(const QString &name);

private:
    enum class LoopEnd { Complete, Cancelled, Destroyed };

    template <typename T> void assign(T &member, T value, const QString &name);

    bool checkConnection();
    bool mayTransfer();
    void reportNoConnection();
    void reportHeaderFailure();
    void reportDownloadFailure();
    void reportResumeNotSupported();
    std::optional<QString> settleExistingTarget(QString target);
    void transfer(QFile &file, qint64 alreadyThere);
    LoopEnd receive(QFile &file, qint64 alreadyThere);
    void reportProgress(qint64 received, qint64 alreadyThere);
    bool waitForClient(const std::function<bool()> &ready, bool cancellable);
    bool yieldWhilePaused();
    bool yieldToHost();
    void wake();

    QString URL_;
    qint32 CHUNK_ = defaultCHUNK;
    QString SaveLocation_;
    bool KeepType_ = false;
    bool OnlineCheck_ = false;
    bool PromptOverwrite_ = false;
    qint32 ROLLBACK_ = 0;

    bool InDL_ = false;
    bool ResumeSupported_ = false;
    bool CPause_ = false;
    bool CCancel_ = false;
    bool Connected_ = false;
    bool FileExists_ = false;
    qint32 FileSize_ = 0;

    double startTime_ = 0;

    InetClient *I1_;
    Prompts *prompts_ = nullptr;
    const ConnectionQuery *connectionQuery_;
    std::function<double()> clock_;
    int requestTimeoutMs_ = defaultRequestTimeoutMs;
    bool running_ = false;
    QEventLoop *waitLoop_ = nullptr;
    QElapsedTimer hostServed_; // since the host's events last ran
};

} // namespace radirivo::download

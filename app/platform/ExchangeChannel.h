#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;
class QNetworkRequest;

namespace radirivo {

// A window's hidden page loader for talking to the web service: one request at
// a time, the page's body text once it has arrived. Starting a request abandons
// the one before and discards its page, so a read always concerns the latest
// request. Every channel keeps its cookies in one jar for the whole program, as
// a browser does, so the session the login starts rides on every later request.
class ExchangeChannel : public QObject {
    Q_OBJECT
public:
    // A request still unanswered after this long counts as failed; the program
    // would otherwise wait for ever on a service that accepts and never replies.
    static constexpr int defaultTimeoutMs = 30000;
    // The largest reply taken, markup included. The largest real reply, an
    // information page, is far smaller; a larger one is a failed request.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

    explicit ExchangeChannel(QObject *parent = nullptr);
    ~ExchangeChannel() override;

    // Starts loading url and returns at once (the browser's Navigate2). Virtual,
    // like readReply, so that tests can script what the service answers and when.
    virtual void navigate(const QUrl &url);
    // The same for a form the page posts: url without a query, the fields as an
    // application/x-www-form-urlencoded body.
    virtual void post(const QUrl &url, const QByteArray &formBody);
    // The body text of the page that arrived for the latest request, as rendered
    // (not yet trimmed); an empty text for a failed request. Nothing while no page
    // has arrived, which is the read failure of the delayed reads.
    virtual std::optional<QString> readReply() const;
    bool busy() const { return !reply_.isNull(); }
    // The latest request ended without a page of the service: the network failed,
    // or the service answered with an HTTP error status.
    bool failed() const { return failed_; }
    QUrl lastUrl() const { return url_; }
    // The latest request failed for want of a secure connection (a certificate
    // not trusted, expired or issued for another name, or no TLS at all): what
    // the user is told, naming the address and the fault. Nothing otherwise.
    std::optional<QString> certificateProblem() const { return certificateProblem_; }
    // By default the channel tells such a problem itself, once a run; a window
    // that answers its user with its own text says it there instead.
    void setSaysCertificateProblems(bool says) { saysCertificateProblems_ = says; }

    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

    // The program's one cookie jar, and forgetting its cookies as a browser
    // does when it ends.
    static QNetworkCookieJar &cookieJar();
    static void clearCookies();

signals:
    // Every finished page, a failed one included (the browser's DocumentComplete).
    void documentComplete(const QUrl &url);

private:
    QNetworkRequest prepare(const QUrl &url);
    void watch(QNetworkReply *reply);
    // Takes what has arrived of the body; false when that passes the limit and
    // the request has been refused.
    bool take(QNetworkReply *reply);
    // Ends the request as failed: an empty page, reported once.
    void refuse(QNetworkReply *reply);
    void finished(QNetworkReply *reply);

    QNetworkAccessManager *manager_;
    QPointer<QNetworkReply> reply_;
    QUrl url_;
    QByteArray body_; // what has arrived of the latest request's body
    std::optional<QString> page_;
    bool failed_ = false;
    QList<QSslError> sslErrors_; // of the latest request
    std::optional<QString> certificateProblem_;
    bool saysCertificateProblems_ = true;
    int timeoutMs_ = defaultTimeoutMs;
};

} // namespace radirivo

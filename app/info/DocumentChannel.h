#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace radirivo {

// A hidden browser for any web page, giving back the whole document text, as
// the submission window's title fetch needs (the service's replies go through
// ExchangeChannel instead). One page at a time: a new address abandons the last.
// A page is checked against the system's certificate store; the service's own
// authority is trusted only for an address on the service itself.
class DocumentChannel : public QObject {
    Q_OBJECT
public:
    // Title fetches read the head of a page; a larger page is cut here rather
    // than held whole in memory.
    static constexpr qint64 maxDocumentBytes = 4 * 1024 * 1024;

    explicit DocumentChannel(QObject *parent = nullptr);
    ~DocumentChannel() override;

    // Starts loading a web address as typed ("www.example.com" means http).
    // False when it is no http or https address, so nothing can be loaded.
    bool navigate(const QString &address);
    // The document of the last completed page, decoded by its charset; empty
    // for a page that failed or that the server answered with an error.
    std::optional<QString> readDocument() const { return document_; }
    // The last page failed for want of a secure connection: what the user is
    // told, naming the address and what is wrong with its certificate.
    std::optional<QString> certificateProblem() const { return certificateProblem_; }

    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

signals:
    void documentComplete(const QUrl &url);

private:
    void drop();
    void finished(QNetworkReply *reply);

    QNetworkAccessManager *manager_;
    QPointer<QNetworkReply> reply_;
    QByteArray received_;
    bool cut_ = false;
    std::optional<QString> document_;
    QList<QSslError> sslErrors_;
    std::optional<QString> certificateProblem_;
    int timeoutMs_ = 30000;
};

} // namespace radirivo

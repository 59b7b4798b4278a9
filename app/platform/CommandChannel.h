#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace radirivo {

QString defaultCommandSocketPath();

// Other processes of the same user send command texts to the running main
// window. A request is a 4-byte big-endian length and the UTF-8 text; the
// answer is one byte, 'A' accepted or 'N' refused.
class CommandServer : public QObject {
    Q_OBJECT
public:
    // Returns false with *error set to refuse a request.
    using Handler = std::function<bool(const QString &command, QString *error)>;

    CommandServer(QString socketPath, Handler handler, QObject *parent = nullptr);
    ~CommandServer() override;

    // Only the instance holder listens, so a leftover socket of a crashed
    // run can be removed safely first.
    bool listen(QString *error = nullptr);
    QString socketPath() const { return path_; }

    static constexpr qint32 maxCommandBytes = 1 << 20;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QString path_;
    Handler handler_;
    QLocalServer *server_;
};

// Sends one command and waits for the answer: true accepted, false refused,
// nothing when no instance answered in time.
std::optional<bool> sendCommand(const QString &socketPath, const QString &command, int timeoutMs = 3000);

} // namespace radirivo

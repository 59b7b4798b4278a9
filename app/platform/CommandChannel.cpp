/*
 * Carries a text command between processes over a local socket. sendCommand writes a 4-byte
 * big-endian length followed by the UTF-8 text. The server waits for the whole frame, passes it to
 * the handler, replies with one byte, 'A' or 'N', and disconnects. The "answered" property keeps
 * each connection to a single reply.
 */
#include "platform/CommandChannel.h"

#include "platform/InstanceGuard.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <QtEndian>

namespace radirivo {

QString defaultCommandSocketPath() {
    return runtimeFolder() + QStringLiteral("/radirivo-FormDDE");
}

CommandServer::CommandServer(QString socketPath, Handler handler, QObject *parent)
    : QObject(parent), path_(std::move(socketPath)), handler_(std::move(handler)),
      server_(new QLocalServer(this)) {
    // Only the current user may connect to the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &CommandServer::onNewConnection);
}

CommandServer::~CommandServer() {
    server_->close();
}

bool CommandServer::listen(QString *error) {
    // Clears a socket file left by an earlier run, which would otherwise make listen fail.
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) {
        if (error)
            *error = server_->errorString();
        return false;
    }
    return true;
}

void CommandServer::onNewConnection() {
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected are read now, since no new signal
        // would announce them.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void CommandServer::onReadyRead(QLocalSocket *socket) {
    if (socket->property("answered").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    char head[4];
    // Peeking leaves the header in place, so a partial body waits for more data; a length of 5
    // needs 9 bytes buffered.
    socket->peek(head, 4);
    const qint32 len = qFromBigEndian<qint32>(head);
    if (len < 0 || len > maxCommandBytes) {
        socket->setProperty("answered", true);
        socket->write("N");
        socket->disconnectFromServer();
        return;
    }
    if (socket->bytesAvailable() < 4 + len)
        return;
    socket->read(4);
    const QString command = QString::fromUtf8(socket->read(len));
    QString err;
    // With no handler the command counts as accepted, and err is not used.
    const bool ok = handler_ ? handler_(command, &err) : true;
    socket->setProperty("answered", true);
    socket->write(ok ? "A" : "N");
    socket->flush();
    socket->disconnectFromServer();
}

std::optional<bool> sendCommand(const QString &socketPath, const QString &command, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    const QByteArray body = command.toUtf8();
    char head[4];
    qToBigEndian<qint32>(qint32(body.size()), head);
    socket.write(head, 4);
    socket.write(body);
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    // Each wait gets the full timeout, so the total wait can run past timeoutMs.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
    char answer = 0;
    socket.getChar(&answer);
    // Any byte other than 'A' counts as a refusal, while a failed connection, write or read gives
    // nothing.
    return answer == 'A';
}

} // namespace radirivo

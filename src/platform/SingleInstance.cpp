#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace auralens {

namespace {

constexpr char magic[4] = {'A', 'L', 'N', 'S'};
constexpr qsizetype headerSize = 8;
constexpr char accepted = 'A';
constexpr char yielding = 'Y';

quint32 readU32(const char* p) {
    return qFromBigEndian<quint32>(p);
}

void appendU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, int buildNumber, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), buildNumber_(buildNumber) {}

SingleInstance::~SingleInstance() {
    stopListening();
}

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("com.tonewright.Auralens.socket"));
}

QByteArray SingleInstance::encode(const Request& request) {
    QByteArray body;
    appendU32(body, quint32(request.buildNumber));
    body.append(char(request.command));
    appendU32(body, quint32(request.paths.size()));
    for (const QString& path : request.paths) {
        const QByteArray bytes = QFile::encodeName(path);
        appendU32(body, quint32(bytes.size()));
        body.append(bytes);
    }
    QByteArray message(magic, 4);
    appendU32(message, quint32(body.size()));
    return message + body;
}

std::optional<SingleInstance::Request> SingleInstance::decode(const QByteArray& message) {
    if (message.size() < headerSize || !message.startsWith(QByteArray(magic, 4))) return std::nullopt;
    const quint32 bodySize = readU32(message.constData() + 4);
    if (bodySize > quint32(maximumBodySize) || qsizetype(bodySize) != message.size() - headerSize)
        return std::nullopt;
    const char* p = message.constData() + headerSize;
    const char* end = p + bodySize;
    if (end - p < 9) return std::nullopt;
    Request request;
    request.buildNumber = int(readU32(p));
    const quint8 command = quint8(p[4]);
    if (command != quint8(Command::open) && command != quint8(Command::reopen) &&
        command != quint8(Command::selectionUpdate) && command != quint8(Command::showSelection))
        return std::nullopt;
    request.command = Command(command);
    const quint32 count = readU32(p + 5);
    p += 9;
    // Each path needs at least its length field, so a count beyond that is a lie.
    if (count > maximumPaths || count > quint32(end - p) / 4) return std::nullopt;
    request.paths.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (end - p < 4) return std::nullopt;
        const quint32 length = readU32(p);
        p += 4;
        if (length > quint32(end - p)) return std::nullopt;
        const QByteArray bytes(p, length);
        p += length;
        // A path the file system cannot be asked for as Qt spells it, or one that is not absolute,
        // names nothing this copy could open.
        const QString path = QFile::decodeName(bytes);
        if (bytes.isEmpty() || bytes.contains('\0') || QFile::encodeName(path) != bytes ||
            !QDir::isAbsolutePath(path))
            continue;
        request.paths << path;
    }
    if (p != end) return std::nullopt;
    return request;
}

SingleInstance::Outcome SingleInstance::start(Command command, const QStringList& paths, QString* error) {
    Request request{command, {}, buildNumber_};
    for (const QString& path : paths)
        request.paths << QFileInfo(path).absoluteFilePath();

    // Two copies starting at once must not both decide that the socket is stale.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    lock.tryLock(5000);

    const QDeadlineTimer deadline(10000);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (!socket.waitForConnected(1000)) {
            if (listen(error)) return Outcome::primary;
            return Outcome::failed;
        }
        socket.write(encode(request));
        socket.flush();
        QByteArray reply;
        QDeadlineTimer replyDeadline(3000);
        while (reply.isEmpty() && !replyDeadline.hasExpired() &&
               socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForBytesWritten(50);
            if (socket.waitForReadyRead(100)) reply = socket.read(1);
        }
        if (reply.isEmpty() && socket.bytesAvailable()) reply = socket.read(1);
        if (reply == QByteArray(1, accepted)) return Outcome::handedOff;
        if (reply != QByteArray(1, yielding)) {
            if (error)
                *error = QStringLiteral("A running copy of Auralens does not answer on %1.").arg(socketPath_);
            return Outcome::failed;
        }
        // The older copy is finishing its writes and will close its socket; try again until it has.
        socket.disconnectFromServer();
        while (!deadline.hasExpired() && QFileInfo::exists(socketPath_)) {
            QLocalSocket probe;
            probe.connectToServer(socketPath_);
            if (!probe.waitForConnected(200)) break;
            probe.disconnectFromServer();
            QThread::msleep(100);
        }
        if (deadline.hasExpired()) {
            if (error) *error = QStringLiteral("The running copy of Auralens did not quit.");
            return Outcome::failed;
        }
        request.command = command; // ask again: the old copy may have been replaced meanwhile
    }
}

bool SingleInstance::listen(QString* error) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(maximumConnections);
    if (!server_->listen(socketPath_)) {
        // Nobody answered, so the file is left over from a copy that ended without removing it.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) {
            if (error)
                *error = QStringLiteral("Cannot listen on %1: %2").arg(socketPath_, server_->errorString());
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::stopListening() {
    if (!server_) return;
    for (QLocalSocket* socket : buffers_.keys())
        socket->abort();
    buffers_.clear();
    server_->close();
    delete server_;
    server_ = nullptr;
}

void SingleInstance::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (buffers_.size() >= maximumConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        buffers_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        // A client that connects and then says nothing must not hold its slot.
        QTimer::singleShot(connectionTimeoutMs, socket, [this, socket] { drop(socket); });
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    auto it = buffers_.find(socket);
    if (it == buffers_.end()) return;
    QByteArray& buffer = *it;
    buffer.append(socket->readAll());
    if (buffer.size() < headerSize) return;
    const quint32 bodySize = readU32(buffer.constData() + 4);
    if (!buffer.startsWith(QByteArray(magic, 4)) || bodySize > quint32(maximumBodySize) ||
        buffer.size() > headerSize + qsizetype(bodySize)) {
        drop(socket);
        return;
    }
    if (buffer.size() < headerSize + qsizetype(bodySize)) return;
    const std::optional<Request> request = decode(buffer);
    if (!request) {
        drop(socket);
        return;
    }
    if (request->command == Command::selectionUpdate) {
        // Asked before answering: the peer may close as soon as it has its acknowledgement.
        const std::optional<qint64> pid =
            peerProcess_ ? peerProcess_(socket->socketDescriptor()) : std::nullopt;
        socket->write(QByteArray(1, accepted));
        socket->flush();
        socket->disconnectFromServer();
        buffers_.remove(socket);
        if (pid && *pid > 0) Q_EMIT selectionPushed(*pid, request->paths);
        return;
    }
    const bool newer = request->buildNumber > buildNumber_;
    socket->write(QByteArray(1, newer ? yielding : accepted));
    socket->flush();
    socket->disconnectFromServer();
    buffers_.remove(socket);
    if (newer) {
        Q_EMIT newerCopyStarting();
    } else if (request->command == Command::showSelection) {
        Q_EMIT showSelectionRequested();
    } else if (request->command == Command::open && !request->paths.isEmpty()) {
        Q_EMIT openRequested(request->paths);
    } else {
        Q_EMIT reopenRequested();
    }
}

void SingleInstance::drop(QLocalSocket* socket) {
    socket->disconnect(this);
    if (buffers_.remove(socket)) socket->abort();
    socket->deleteLater();
}

} // namespace auralens

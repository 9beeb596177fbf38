#include "platform/SingleInstance.h"

#include "support/Localizer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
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
        if (bytes.isEmpty() || length >= maximumPathBytes || bytes.contains('\0') ||
            QFile::encodeName(path) != bytes || !QDir::isAbsolutePath(path))
            continue;
        request.paths << path;
    }
    if (p != end) return std::nullopt;
    return request;
}

SingleInstance::Outcome SingleInstance::start(Command command, const QStringList& paths, QString* error) {
    const Localizer& l = Localizer::ui();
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
            // Only a socket that nobody listens on is ours to take over; one whose listener is too busy
            // to take the connection belongs to a running copy all the same.
            if (socket.error() == QLocalSocket::ServerNotFoundError ||
                socket.error() == QLocalSocket::ConnectionRefusedError)
                return listen(error) ? Outcome::primary : Outcome::failed;
            if (error)
                *error = l.format(L10N("A running copy of Auralens does not answer on %@."), {socketPath_});
            return Outcome::failed;
        }
        // The paths the user opens are for a copy of their own, never for whoever listens there.
        if (!peerProcess_ || !peerProcess_(socket.socketDescriptor())) {
            socket.abort();
            if (error)
                *error = l.format(L10N("The process listening on %@ does not run as this user; Auralens sent "
                                       "it nothing."),
                                  {socketPath_});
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
                *error = l.format(L10N("A running copy of Auralens does not answer on %@."), {socketPath_});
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
            if (error) *error = l.text(L10N("The running copy of Auralens did not quit."));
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
                *error = Localizer::ui().format(L10N("Cannot listen on %@: %@"),
                                                {socketPath_, server_->errorString()});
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
    for (QLocalSocket* socket : connections_.keys())
        socket->abort();
    connections_.clear();
    server_->close();
    delete server_;
    server_ = nullptr;
}

void SingleInstance::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        // Named by the kernel when it connected: a peer of another user, or one that cannot be named, is
        // not read at all.
        const std::optional<qint64> pid =
            peerProcess_ ? peerProcess_(socket->socketDescriptor()) : std::nullopt;
        if (!pid || *pid <= 0) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A full house makes the oldest give way: peers that connect and dawdle cannot lock out the
        // next launch, which says what it wants at once.
        while (connections_.size() >= maximumConnections)
            drop(oldest());
        // What the socket holds for us stays small; the rest waits in the kernel until it is read.
        socket->setReadBufferSize(64 * 1024);
        connections_.insert(socket, Connection{{}, *pid, 0, nextOrder_++});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        QTimer::singleShot(headerTimeoutMs, socket, [this, socket] {
            const auto it = connections_.constFind(socket);
            if (it != connections_.cend() && it->announced == 0) drop(socket);
        });
        QTimer::singleShot(connectionTimeoutMs, socket, [this, socket] { drop(socket); });
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

QLocalSocket* SingleInstance::oldest(const QLocalSocket* except) const {
    QLocalSocket* found = nullptr;
    quint64 order = 0;
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it)
        if (it.key() != except && (!found || it->order < order)) {
            found = it.key();
            order = it->order;
        }
    return found;
}

bool SingleInstance::makeRoom(QLocalSocket* socket, qsizetype bytes) {
    while (true) {
        qsizetype others = 0;
        for (auto it = connections_.cbegin(); it != connections_.cend(); ++it)
            if (it.key() != socket) others += it->announced ? it->announced : it->buffer.size();
        if (others + bytes <= maximumBufferedBytes) return true;
        QLocalSocket* victim = oldest(socket);
        if (!victim) return false;
        drop(victim);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    if (it->announced == 0) {
        it->buffer += socket->read(headerSize - it->buffer.size());
        if (it->buffer.size() < headerSize) return;
        const quint32 bodySize = readU32(it->buffer.constData() + 4);
        if (!it->buffer.startsWith(QByteArray(magic, 4)) || bodySize > quint32(maximumBodySize)) {
            drop(socket);
            return;
        }
        const qsizetype announced = headerSize + qsizetype(bodySize);
        // Counted in full from now on, so that what the peers announce together stays bounded however
        // slowly they deliver it.
        if (!makeRoom(socket, announced)) {
            drop(socket);
            return;
        }
        it = connections_.find(socket); // making room may have moved the entries
        it->announced = announced;
        it->buffer.reserve(announced);
    }
    it->buffer += socket->read(it->announced - it->buffer.size());
    if (it->buffer.size() < it->announced) return;
    // One request per connection: anything after it is not ours to read.
    if (socket->bytesAvailable() > 0) {
        drop(socket);
        return;
    }
    const Connection connection = connections_.take(socket);
    const std::optional<Request> request = decode(connection.buffer);
    if (!request) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (request->command == Command::selectionUpdate) {
        reply(socket, accepted);
        Q_EMIT selectionPushed(connection.pid, request->paths);
        return;
    }
    // The number in the request is only what the peer says; the program it runs must say so as well.
    const bool newer = request->buildNumber > buildNumber_ && runsNewerBuild_ &&
                       runsNewerBuild_(connection.pid, buildNumber_);
    reply(socket, newer ? yielding : accepted);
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

void SingleInstance::reply(QLocalSocket* socket, char answer) {
    socket->write(QByteArray(1, answer));
    socket->flush();
    socket->disconnectFromServer();
}

void SingleInstance::drop(QLocalSocket* socket) {
    if (!socket) return;
    socket->disconnect(this);
    if (connections_.remove(socket)) socket->abort();
    socket->deleteLater();
}

} // namespace auralens

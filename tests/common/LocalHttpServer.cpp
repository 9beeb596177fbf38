#include "LocalHttpServer.h"

#include <QTcpSocket>

namespace auralens::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("LocalHttpServer: cannot listen on 127.0.0.1");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl LocalHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QList<LocalHttpServer::Request> LocalHttpServer::requests(const QString& path) const {
    QList<Request> result;
    for (const auto& request : requests_)
        if (request.path() == path) result.append(request);
    return result;
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    // The whole request is gathered in the socket's own property until it is complete.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = QString::fromUtf8(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    requests_.append(request);

    Response response;
    if (auto it = responses_.constFind(request.path()); it != responses_.constEnd())
        response = *it;
    else
        response = Response{404, "<html><body>Not Found</body></html>", "text/html"};
    if (response.hang) return;

    const qsizetype promised = response.body.size() + (response.truncate ? 4096 : 0);
    QByteArray answer =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
        "\r\nContent-Type: " + response.contentType +
        (response.omitLength ? QByteArray() : "\r\nContent-Length: " + QByteArray::number(promised)) +
        "\r\nConnection: close\r\n\r\n";
    if (response.stallAfter >= 0) {
        socket->write(answer + response.body.left(response.stallAfter));
        return;
    }
    socket->write(answer + response.body);
    socket->disconnectFromHost();
}

} // namespace auralens::test

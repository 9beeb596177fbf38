#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace auralens::test {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests: it records every request and
// answers with responses scripted per path. It runs on the thread that created it (the test's main
// thread), so a test spins the event loop (waitUntil) while the code under test talks to it.
class LocalHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QString target;                       // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QString path() const { return target.section(u'?', 0, 0); }
        QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1") + target); }
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
        // Never answer: the client runs into its time-out.
        bool hang = false;
        // Promise a longer body than is sent, then close the connection.
        bool truncate = false;
        // Send the headers and this many bytes of the body, then neither more nor close.
        qsizetype stallAfter = -1;
        // No Content-Length: the body ends when the connection closes.
        bool omitLength = false;
    };

    explicit LocalHttpServer(QObject* parent = nullptr);

    quint16 port() const { return server_.serverPort(); }
    QUrl url(const QString& path) const;

    // The answer for requests to `path` (query ignored); other paths get 404.
    void respond(const QString& path, const Response& response) { responses_.insert(path, response); }

    const QList<Request>& requests() const { return requests_; }
    QList<Request> requests(const QString& path) const;
    void clearRequests() { requests_.clear(); }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QMap<QString, Response> responses_;
    QList<Request> requests_;
};

} // namespace auralens::test

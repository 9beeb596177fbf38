#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>
#include <memory>

namespace auralens {

// HTTP requests sent from a network thread of their own, so that callers on any queue can talk to
// the network without an event loop of their own. Completions run on that network thread; callers
// hop to their own queue from there.
class URLSession {
public:
    struct Response {
        // The request got an HTTP answer: statusCode holds its status.
        bool isHTTP = false;
        int statusCode = 0;
        QByteArray data;
        // NoError, an error derived from the HTTP status, or a transport failure (refused, time-out,
        // connection closed before the body was complete …).
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        // The answer was longer than the request allowed: the transfer was aborted, `data` is empty
        // and `error` is OperationCanceledError.
        bool tooLarge = false;
    };
    using Completion = std::function<void(const Response&)>;

    // Lives for the whole run.
    static URLSession& shared();

    URLSession();
    // In-flight requests are aborted and their completions never run.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // maximumBytes caps the answer's body (a negative value: no cap). A server that announces or
    // sends more is cut off at once, so a hostile or broken answer never fills memory.
    void get(const QNetworkRequest& request, Completion completion, qint64 maximumBytes = -1);
    void post(const QNetworkRequest& request, const QByteArray& body, Completion completion,
              qint64 maximumBytes = -1);

private:
    struct Impl;
    void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
              Completion completion, qint64 maximumBytes);
    std::unique_ptr<Impl> d;
};

} // namespace auralens

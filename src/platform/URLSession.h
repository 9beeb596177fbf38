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
    };
    using Completion = std::function<void(const Response&)>;

    // Lives for the whole run.
    static URLSession& shared();

    URLSession();
    // In-flight requests are aborted and their completions never run.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    void get(const QNetworkRequest& request, Completion completion);
    void post(const QNetworkRequest& request, const QByteArray& body, Completion completion);

private:
    struct Impl;
    void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
              Completion completion);
    std::unique_ptr<Impl> d;
};

} // namespace auralens

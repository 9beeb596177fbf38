#include "URLSession.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QThread>

namespace auralens {

struct URLSession::Impl {
    QThread thread;
    QObject* context = nullptr;               // lives on `thread`
    QNetworkAccessManager* manager = nullptr; // created and destroyed on `thread`
    QSet<QNetworkReply*> replies;             // touched on `thread` only
};

URLSession& URLSession::shared() {
    // Never destroyed: requests may still be started from other static destructors at exit.
    static URLSession* session = new URLSession;
    return *session;
}

URLSession::URLSession() : d(std::make_unique<Impl>()) {
    d->thread.setObjectName(QStringLiteral("URLSession"));
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->context, &QObject::deleteLater);
    d->thread.start();
}

URLSession::~URLSession() {
    Impl* impl = d.get();
    QMetaObject::invokeMethod(
        d->context,
        [impl] {
            for (auto* reply : std::as_const(impl->replies)) {
                QObject::disconnect(reply, nullptr, nullptr, nullptr);
                reply->abort();
                delete reply;
            }
            impl->replies.clear();
            delete impl->manager;
            impl->manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

void URLSession::get(const QNetworkRequest& request, Completion completion) {
    send(request, QByteArrayLiteral("GET"), {}, std::move(completion));
}

void URLSession::post(const QNetworkRequest& request, const QByteArray& body, Completion completion) {
    send(request, QByteArrayLiteral("POST"), body, std::move(completion));
}

void URLSession::send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
                      Completion completion) {
    Impl* impl = d.get();
    QMetaObject::invokeMethod(
        d->context,
        [impl, request, verb, body, completion = std::move(completion)] {
            if (!impl->manager) impl->manager = new QNetworkAccessManager;
            QNetworkReply* reply = verb == "GET" ? impl->manager->get(request)
                                                 : impl->manager->sendCustomRequest(request, verb, body);
            impl->replies.insert(reply);
            QObject::connect(reply, &QNetworkReply::finished, impl->context, [impl, reply, completion] {
                impl->replies.remove(reply);
                Response response;
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                response.isHTTP = status.isValid();
                response.statusCode = status.toInt();
                response.data = reply->readAll();
                response.error = reply->error();
                reply->deleteLater();
                if (completion) completion(response);
            });
        },
        Qt::QueuedConnection);
}

} // namespace auralens

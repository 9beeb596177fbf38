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

void URLSession::get(const QNetworkRequest& request, Completion completion, qint64 maximumBytes) {
    send(request, QByteArrayLiteral("GET"), {}, std::move(completion), maximumBytes);
}

void URLSession::post(const QNetworkRequest& request, const QByteArray& body, Completion completion,
                      qint64 maximumBytes) {
    send(request, QByteArrayLiteral("POST"), body, std::move(completion), maximumBytes);
}

void URLSession::send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
                      Completion completion, qint64 maximumBytes) {
    Impl* impl = d.get();
    QMetaObject::invokeMethod(
        d->context,
        [impl, request, verb, body, completion = std::move(completion), maximumBytes] {
            if (!impl->manager) impl->manager = new QNetworkAccessManager;
            QNetworkReply* reply = verb == "GET" ? impl->manager->get(request)
                                                 : impl->manager->sendCustomRequest(request, verb, body);
            impl->replies.insert(reply);
            auto tooLarge = std::make_shared<bool>(false);
            if (maximumBytes >= 0) {
                // Both the announced length and what has arrived count; the reply buffers no more
                // than the cap and one network read beyond it before the abort.
                QObject::connect(reply, &QNetworkReply::downloadProgress, impl->context,
                                 [reply, maximumBytes, tooLarge](qint64 received, qint64 total) {
                                     if (*tooLarge || (received <= maximumBytes && total <= maximumBytes))
                                         return;
                                     *tooLarge = true;
                                     reply->abort();
                                 });
            }
            QObject::connect(
                reply, &QNetworkReply::finished, impl->context, [impl, reply, completion, tooLarge] {
                    impl->replies.remove(reply);
                    Response response;
                    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                    response.isHTTP = status.isValid();
                    response.statusCode = status.toInt();
                    response.tooLarge = *tooLarge;
                    if (!response.tooLarge) response.data = reply->readAll();
                    response.error =
                        response.tooLarge ? QNetworkReply::OperationCanceledError : reply->error();
                    reply->deleteLater();
                    if (completion) completion(response);
                });
        },
        Qt::QueuedConnection);
}

} // namespace auralens

#include "platform/URLSession.h"

#include "common/LocalHttpServer.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace auralens;
using namespace std::chrono_literals;

namespace {

std::optional<URLSession::Response> fetch(URLSession& session, const QUrl& url, qint64 maximumBytes) {
    std::optional<URLSession::Response> answer;
    session.get(
        QNetworkRequest(url), [&](const URLSession::Response& response) { answer = response; }, maximumBytes);
    test::waitUntil([&] { return answer.has_value(); }, 20s);
    return answer;
}

} // namespace

TEST(URLSession, AnswersPastTheCapAreCutOff) {
    test::LocalHttpServer server;
    URLSession session;
    const QByteArray body(64 * 1024, 'a');
    server.respond(QStringLiteral("/big"), {200, body});
    const struct {
        qint64 cap;
        bool tooLarge;
    } cases[] = {{-1, false}, {64 * 1024, false}, {64 * 1024 - 1, true}, {1024, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        const auto answer = fetch(session, server.url(QStringLiteral("/big")), c.cap);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tooLarge, c.tooLarge);
        if (c.tooLarge) {
            EXPECT_TRUE(answer->data.isEmpty());
            EXPECT_EQ(answer->error, QNetworkReply::OperationCanceledError);
        } else {
            EXPECT_EQ(answer->data, body);
            EXPECT_EQ(answer->error, QNetworkReply::NoError);
        }
    }
}

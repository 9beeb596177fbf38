#include "platform/SingleInstance.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <future>

using namespace auralens;

namespace {

QString freshSocketPath() {
    static int count = 0;
    return QDir(test::scratchDirectory()).filePath(QStringLiteral("instance-%1.socket").arg(++count));
}

// A later copy runs in a thread of its own: it blocks while the running copy (this thread) answers.
std::future<SingleInstance::Outcome> startLater(const QString& socket, int build,
                                                SingleInstance::Command command, const QStringList& paths) {
    return std::async(std::launch::async, [=] {
        SingleInstance later(socket, build);
        return later.start(command, paths);
    });
}

SingleInstance::Outcome waitFor(std::future<SingleInstance::Outcome>& later) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 15000));
    return later.get();
}

// Sends raw bytes to the running copy and tells whether it answered anything.
QByteArray sendRaw(const QString& socket, const QByteArray& bytes) {
    auto sent = std::async(std::launch::async, [=] {
        QLocalSocket client;
        client.connectToServer(socket);
        if (!client.waitForConnected(2000)) return QByteArray("no connection");
        for (qsizetype at = 0; at < bytes.size() && client.state() == QLocalSocket::ConnectedState;
             at += 1 << 20) {
            client.write(bytes.mid(at, 1 << 20));
            client.waitForBytesWritten(2000);
        }
        client.waitForReadyRead(1500);
        return client.readAll();
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    return sent.get();
}

} // namespace

TEST(SingleInstanceTest, ALaterCopyHandsItsFilesToTheRunningOneAndQuits) {
    const QString socket = freshSocketPath();
    SingleInstance running(socket, 5);
    ASSERT_EQ(running.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    // Only the user may connect.
    EXPECT_EQ(QFileInfo(socket).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    QSignalSpy opened(&running, &SingleInstance::openRequested);
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);
    const QStringList paths{QStringLiteral("/music/a.mp3"), QStringLiteral("/music/line\nbreak.flac"),
                            QStringLiteral("relative.ogg")};
    auto later = startLater(socket, 5, SingleInstance::Command::open, paths);
    EXPECT_EQ(waitFor(later), SingleInstance::Outcome::handedOff);
    ASSERT_EQ(opened.size(), 1);
    const QStringList received = opened.first().first().toStringList();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[1], paths[1]);
    EXPECT_EQ(received[2], QDir::current().absoluteFilePath(paths[2]));

    auto again = startLater(socket, 4, SingleInstance::Command::reopen, {});
    EXPECT_EQ(waitFor(again), SingleInstance::Outcome::handedOff);
    EXPECT_EQ(reopened.size(), 1);

    // The desktop's key binding runs a copy that asks for the file manager's selection: neither an
    // open nor a reopen.
    QSignalSpy showSelection(&running, &SingleInstance::showSelectionRequested);
    auto binding = startLater(socket, 5, SingleInstance::Command::showSelection, {});
    EXPECT_EQ(waitFor(binding), SingleInstance::Outcome::handedOff);
    EXPECT_EQ(showSelection.size(), 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(reopened.size(), 1);
}

TEST(SingleInstanceTest, ANewerBuildTakesOverFromTheRunningCopy) {
    const QString socket = freshSocketPath();
    auto running = std::make_unique<SingleInstance>(socket, 5);
    ASSERT_EQ(running->start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    QSignalSpy yielding(running.get(), &SingleInstance::newerCopyStarting);
    QSignalSpy opened(running.get(), &SingleInstance::openRequested);
    auto newer = startLater(socket, 6, SingleInstance::Command::open, {QStringLiteral("/x.mp3")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return yielding.size() == 1; }, 5000));
    EXPECT_TRUE(opened.isEmpty());
    running.reset(); // the older copy quits
    EXPECT_EQ(waitFor(newer), SingleInstance::Outcome::primary);
}

TEST(SingleInstanceTest, ASocketLeftByACrashedCopyIsRecovered) {
    const QString socket = freshSocketPath();
    QFile leftover(socket);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    SingleInstance copy(socket, 1);
    EXPECT_EQ(copy.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
}

TEST(SingleInstanceTest, MalformedAndOversizedRequestsAreDroppedWithoutHarm) {
    const QString socket = freshSocketPath();
    SingleInstance running(socket, 1);
    ASSERT_EQ(running.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    QSignalSpy opened(&running, &SingleInstance::openRequested);
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);

    QByteArray claims100MB("ALNS");
    char size[4];
    qToBigEndian<quint32>(100u << 20, size);
    claims100MB.append(size, 4);
    const QByteArray valid =
        SingleInstance::encode({SingleInstance::Command::open, {QStringLiteral("/a.mp3")}, 1});

    EXPECT_TRUE(sendRaw(socket, QByteArray("GET / HTTP/1.1\r\n\r\n")).isEmpty());
    EXPECT_TRUE(sendRaw(socket, claims100MB + QByteArray(1 << 20, 'x')).isEmpty());
    EXPECT_TRUE(sendRaw(socket, QByteArray(100 << 20, '\xff')).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(reopened.isEmpty());

    // Still answering afterwards.
    EXPECT_EQ(sendRaw(socket, valid), QByteArray("A"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000));
}

TEST(SingleInstanceTest, DecodingChecksEveryCountAgainstTheBytes) {
    SingleInstance::Request request{SingleInstance::Command::open, {}, 77};
    for (int i = 0; i < 10000; ++i)
        request.paths << QStringLiteral("/music/%1 ünïcode.mp3").arg(i);
    const QByteArray message = SingleInstance::encode(request);
    EXPECT_EQ(SingleInstance::decode(message), request);

    auto withBody = [](const QByteArray& body) -> QByteArray {
        QByteArray m("ALNS");
        char size[4];
        qToBigEndian<quint32>(quint32(body.size()), size);
        return m + QByteArray(size, 4) + body;
    };
    auto u32 = [](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        return QByteArray(b, 4);
    };
    const QByteArray build = u32(1);
    struct Case {
        const char* what;
        QByteArray message;
    };
    const Case broken[] = {
        {"empty", {}},
        {"cut header", message.left(6)},
        {"cut body", message.left(message.size() - 1)},
        {"wrong magic", QByteArray("XLNS") + message.mid(4)},
        {"unknown command", withBody(build + '\x07' + u32(0))},
        {"count beyond the bytes", withBody(build + '\x01' + u32(1000000))},
        {"length beyond the bytes", withBody(build + '\x01' + u32(1) + u32(50) + "/a")},
        {"bytes after the last path", withBody(build + '\x01' + u32(1) + u32(2) + "/a" + "zz")},
    };
    for (const Case& c : broken)
        EXPECT_FALSE(SingleInstance::decode(c.message).has_value()) << c.what;

    // Paths this copy could never open are left out; the rest of the request stands.
    const auto filtered =
        SingleInstance::decode(withBody(build + '\x01' + u32(4) + u32(9) + "relative/" + u32(4) +
                                        "/a\xff\xfe" + u32(4) + QByteArray("/b\0c", 4) + u32(6) + "/ok.mp"));
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(filtered->paths, QStringList{QStringLiteral("/ok.mp")});
}

#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/PeerCredentialsLinux.h"

#include <QProcess>

namespace {

// The Nautilus extension's own sender, run by Python outside Nautilus: what it puts on the wire is what
// the running copy reads.
struct ExtensionRun {
    qint64 pid = 0;
    bool finished = false;
};

ExtensionRun pushFromExtension(const QString& socket, const QString& pathsExpression) {
    const QString script = QStringLiteral("import os, sys\n"
                                          "sys.path.insert(0, %1)\n"
                                          "os.environ['XDG_RUNTIME_DIR'] = os.path.dirname(%2)\n"
                                          "import auralens_nautilus as x\n"
                                          "x.SOCKET_NAME = os.path.basename(%2)\n"
                                          "x._sender.send(%3)\n"
                                          "loop = x.GLib.MainLoop()\n"
                                          "x.GLib.timeout_add(1500, loop.quit)\n"
                                          "loop.run()\n");
    auto quoted = [](const QString& s) { return QStringLiteral("'%1'").arg(s); };
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  script.arg(quoted(QStringLiteral(AURALENS_SOURCE_DIR "/resources/file-manager")),
                             quoted(socket), pathsExpression)});
    ExtensionRun run;
    if (!python.waitForStarted()) return run;
    run.pid = python.processId();
    run.finished = QTest::qWaitFor([&] { return python.state() == QProcess::NotRunning; }, 15000);
    if (python.exitCode() != 0) ADD_FAILURE() << python.readAllStandardError().toStdString();
    return run;
}

} // namespace

TEST(SingleInstanceTest, ASelectionUpdateNamesTheSendingProcessAndOpensNothing) {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "no python3";
    const QString socket = freshSocketPath();
    SingleInstance running(socket, 5);
    ASSERT_EQ(running.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    running.setPeerProcess(&peerProcessLinux);
    QSignalSpy pushed(&running, &SingleInstance::selectionPushed);
    QSignalSpy opened(&running, &SingleInstance::openRequested);
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);
    QSignalSpy yielding(&running, &SingleInstance::newerCopyStarting);

    struct Case {
        const char* what;
        QString python;
        QStringList expected;
    };
    const Case cases[] = {
        {"two files, one not UTF-8 as the file system may spell it",
         QStringLiteral("[b'/music/a b.mp3', b'/music/\\xc3\\xa9t\\xc3\\xa9.flac']"),
         {QStringLiteral("/music/a b.mp3"), QStringLiteral("/music/été.flac")}},
        {"nothing selected", QStringLiteral("[]"), {}},
        {"many files", QStringLiteral("[b'/m/%d.mp3' % i for i in range(3000)]"),
         [] {
             QStringList many;
             for (int i = 0; i < 3000; ++i)
                 many << QStringLiteral("/m/%1.mp3").arg(i);
             return many;
         }()},
    };
    for (const Case& c : cases) {
        pushed.clear();
        const ExtensionRun run = pushFromExtension(socket, c.python);
        ASSERT_TRUE(run.finished) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pushed.size() == 1; }, 3000)) << c.what;
        EXPECT_EQ(pushed.first().at(0).toLongLong(), run.pid) << c.what;
        EXPECT_EQ(pushed.first().at(1).toStringList(), c.expected) << c.what;
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(reopened.isEmpty());
    EXPECT_TRUE(yielding.isEmpty());
}

TEST(SingleInstanceTest, SelectionUpdatesThatCannotBeTrustedOrReadAreIgnored) {
    const QString socket = freshSocketPath();
    SingleInstance running(socket, 5);
    ASSERT_EQ(running.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
    QSignalSpy pushed(&running, &SingleInstance::selectionPushed);
    QSignalSpy yielding(&running, &SingleInstance::newerCopyStarting);
    const QByteArray update =
        SingleInstance::encode({SingleInstance::Command::selectionUpdate, {QStringLiteral("/a.mp3")}, 99});

    // Without a way to name the sender, a pushed selection is nobody's.
    EXPECT_EQ(sendRaw(socket, update), QByteArray("A"));
    running.setPeerProcess([](qintptr) { return std::optional<qint64>(); });
    EXPECT_EQ(sendRaw(socket, update), QByteArray("A"));

    running.setPeerProcess(&peerProcessLinux);
    QByteArray oversized = update;
    qToBigEndian<quint32>(quint32(SingleInstance::maximumBodySize + 1), oversized.data() + 4);
    const QByteArray cases[] = {
        update.left(update.size() - 2),                                       // cut short
        oversized + QByteArray(1 << 20, '/'),                                 // more than the channel takes
        update.left(8) + update.mid(8, 4) + '\x09' + update.mid(13),          // unknown kind
        update.left(13) + QByteArray("\x7f\xff\xff\xff", 4) + update.mid(17), // a count it does not have
    };
    for (const QByteArray& message : cases)
        EXPECT_TRUE(sendRaw(socket, message).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(pushed.isEmpty());
    // A high build number in an update does not make the running copy step aside.
    EXPECT_TRUE(yielding.isEmpty());

    EXPECT_EQ(sendRaw(socket, update), QByteArray("A"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushed.size() == 1; }, 2000));
    EXPECT_EQ(pushed.first().at(0).toLongLong(), QCoreApplication::applicationPid());
    EXPECT_EQ(pushed.first().at(1).toStringList(), QStringList{QStringLiteral("/a.mp3")});
}
#endif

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

#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/PeerCredentialsLinux.h"
#endif

using namespace auralens;

namespace {

// The kernel's word on a peer of the same user (the check the application installs at both ends).
SingleInstance::PeerProcess sameUser() {
#ifdef AURALENS_PLATFORM_LINUX
    return &peerProcessLinux;
#else
    return [](qintptr) { return std::optional<qint64>(QCoreApplication::applicationPid()); };
#endif
}

// A copy as the application makes it: both ends check their peer.
std::unique_ptr<SingleInstance> makeCopy(const QString& socket, int build) {
    auto copy = std::make_unique<SingleInstance>(socket, build);
    copy->setPeerProcess(sameUser());
    return copy;
}

QString freshSocketPath() {
    static int count = 0;
    return QDir(test::scratchDirectory()).filePath(QStringLiteral("instance-%1.socket").arg(++count));
}

// A later copy runs in a thread of its own: it blocks while the running copy (this thread) answers.
std::future<SingleInstance::Outcome> startLater(const QString& socket, int build,
                                                SingleInstance::Command command, const QStringList& paths) {
    return std::async(std::launch::async, [=] { return makeCopy(socket, build)->start(command, paths); });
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
    running.setPeerProcess(sameUser());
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
    auto running = makeCopy(socket, 5);
    // The newer copy is this test's own thread: its program is taken to be the newer build.
    running->setRunsNewerBuild([](qint64 pid, int) { return pid == QCoreApplication::applicationPid(); });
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
    EXPECT_EQ(makeCopy(socket, 1)->start(SingleInstance::Command::reopen, {}),
              SingleInstance::Outcome::primary);
}

TEST(SingleInstanceTest, MalformedAndOversizedRequestsAreDroppedWithoutHarm) {
    const QString socket = freshSocketPath();
    SingleInstance running(socket, 1);
    running.setPeerProcess(sameUser());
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
        {"more paths than a request may hold",
         [&] {
             SingleInstance::Request many{SingleInstance::Command::open, {}, 1};
             for (quint32 i = 0; i <= SingleInstance::maximumPaths; ++i)
                 many.paths << QStringLiteral("/%1").arg(i);
             return SingleInstance::encode(many);
         }()},
        {"a body beyond the limit", withBody(build + '\x01' + u32(1) + u32(SingleInstance::maximumBodySize) +
                                             QByteArray(SingleInstance::maximumBodySize, '/'))},
    };
    for (const Case& c : broken)
        EXPECT_FALSE(SingleInstance::decode(c.message).has_value()) << c.what;

    // Paths this copy could never open are left out; the rest of the request stands.
    const auto filtered =
        SingleInstance::decode(withBody(build + '\x01' + u32(4) + u32(9) + "relative/" + u32(4) +
                                        "/a\xff\xfe" + u32(4) + QByteArray("/b\0c", 4) + u32(6) + "/ok.mp"));
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(filtered->paths, QStringList{QStringLiteral("/ok.mp")});

    // The largest request there may be: 10,000 paths of 1 KiB each arrive whole; a path longer than any the
    // file system resolves is left out.
    SingleInstance::Request largest{SingleInstance::Command::selectionUpdate, {}, 1};
    for (quint32 i = 0; i < SingleInstance::maximumPaths; ++i)
        largest.paths << QStringLiteral("/%1").arg(i, 1023, 10, QLatin1Char('0'));
    ASSERT_EQ(SingleInstance::encode(largest).size(), 8 + SingleInstance::maximumBodySize);
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(largest)), largest);
    const QString tooLong = u'/' + QString(int(SingleInstance::maximumPathBytes), u'x');
    const auto withoutLong = SingleInstance::decode(
        SingleInstance::encode({SingleInstance::Command::open, {tooLong, QStringLiteral("/a.mp3")}, 1}));
    ASSERT_TRUE(withoutLong.has_value());
    EXPECT_EQ(withoutLong->paths, QStringList{QStringLiteral("/a.mp3")});
}

// Each end acts only on a peer that the operating system names as the same user: a later copy sends
// nothing to a listener it cannot name, the running copy reads nothing from such a peer, and neither
// counts as a hand-off.
TEST(SingleInstanceTest, NothingPassesUnlessEachEndKnowsItsPeerIsTheSameUser) {
    const SingleInstance::PeerProcess otherUser = [](qintptr) { return std::optional<qint64>(); };
    struct Case {
        const char* what;
        SingleInstance::PeerProcess running;
        SingleInstance::PeerProcess later;
    };
    const Case cases[] = {
        {"the running copy cannot name its peers", {}, sameUser()},
        {"the running copy's peer runs as another user", otherUser, sameUser()},
        {"the later copy cannot name the listener", sameUser(), {}},
        {"the listener runs as another user", sameUser(), otherUser},
    };
    for (const Case& c : cases) {
        const QString socket = freshSocketPath();
        SingleInstance running(socket, 5);
        running.setPeerProcess(c.running);
        ASSERT_EQ(running.start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
        QSignalSpy opened(&running, &SingleInstance::openRequested);
        QSignalSpy reopened(&running, &SingleInstance::reopenRequested);
        QSignalSpy yielding(&running, &SingleInstance::newerCopyStarting);
        auto later = std::async(std::launch::async, [&] {
            SingleInstance copy(socket, 6);
            copy.setPeerProcess(c.later);
            QString error;
            const SingleInstance::Outcome outcome =
                copy.start(SingleInstance::Command::open, {QStringLiteral("/a.mp3")}, &error);
            return std::make_pair(outcome, error);
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
            15000));
        const auto [outcome, error] = later.get();
        EXPECT_EQ(outcome, SingleInstance::Outcome::failed) << c.what;
        EXPECT_TRUE(error.contains(socket)) << c.what << ": " << error.toStdString();
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened.isEmpty() && reopened.isEmpty() && yielding.isEmpty()) << c.what;
    }
}

// Peers that connect and dawdle, or announce a large request and deliver it slowly, take neither every
// place nor unbounded memory: the next launch is still served at once.
TEST(SingleInstanceTest, DawdlingPeersDoNotLockOutTheNextLaunch) {
    QByteArray announcesMost("ALNS");
    announcesMost.append(QByteArray(4, '\0'));
    qToBigEndian<quint32>(quint32(SingleInstance::maximumBodySize), announcesMost.data() + 4);
    struct Case {
        const char* what;
        int peers;
        QByteArray sent; // what each sends before it falls silent
    };
    const Case cases[] = {
        {"as many idle peers as there are places", SingleInstance::maximumConnections, {}},
        {"three times as many idle peers", 3 * SingleInstance::maximumConnections, {}},
        {"peers that stop inside the header", SingleInstance::maximumConnections, QByteArray("ALN")},
        {"peers that announce the largest request and deliver part of it", SingleInstance::maximumConnections,
         announcesMost + QByteArray(1 << 20, '/')},
    };
    for (const Case& c : cases) {
        const QString socket = freshSocketPath();
        auto running = makeCopy(socket, 5);
        ASSERT_EQ(running->start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
        QSignalSpy opened(running.get(), &SingleInstance::openRequested);
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        for (int i = 0; i < c.peers; ++i) {
            auto peer = std::make_unique<QLocalSocket>();
            peer->connectToServer(socket);
            ASSERT_TRUE(peer->waitForConnected(2000)) << c.what;
            peer->write(c.sent);
            peers.push_back(std::move(peer));
        }
        QCoreApplication::processEvents();
        auto later = startLater(socket, 5, SingleInstance::Command::open, {QStringLiteral("/next.mp3")});
        EXPECT_EQ(waitFor(later), SingleInstance::Outcome::handedOff) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000)) << c.what;
        EXPECT_EQ(opened.first().first().toStringList(), QStringList{QStringLiteral("/next.mp3")});
    }
}

// Making way for a newer build takes a peer whose program is newer: the number in the request alone is
// only a claim.
TEST(SingleInstanceTest, OnlyARequestFromANewerProgramMakesTheRunningCopyYield) {
    struct Case {
        const char* what;
        int laterBuild;
        SingleInstance::RunsNewerBuild check;
        bool yields;
    };
    const auto verified = [](qint64 pid, int build) {
        return pid == QCoreApplication::applicationPid() && build == 5;
    };
    const Case cases[] = {
        {"a newer build whose program is newer", 6, verified, true},
        {"a newer build by its claim only", 6, [](qint64, int) { return false; }, false},
        {"no way to tell", 6, {}, false},
        {"the same build, however its program looks", 5, verified, false},
    };
    for (const Case& c : cases) {
        const QString socket = freshSocketPath();
        auto running = makeCopy(socket, 5);
        running->setRunsNewerBuild(c.check);
        ASSERT_EQ(running->start(SingleInstance::Command::reopen, {}), SingleInstance::Outcome::primary);
        QSignalSpy yielding(running.get(), &SingleInstance::newerCopyStarting);
        QSignalSpy opened(running.get(), &SingleInstance::openRequested);
        auto later =
            startLater(socket, c.laterBuild, SingleInstance::Command::open, {QStringLiteral("/x.mp3")});
        if (c.yields) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return yielding.size() == 1; }, 5000)) << c.what;
            running.reset();
            EXPECT_EQ(waitFor(later), SingleInstance::Outcome::primary) << c.what;
            EXPECT_TRUE(opened.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(waitFor(later), SingleInstance::Outcome::handedOff) << c.what;
            EXPECT_TRUE(yielding.isEmpty()) << c.what;
            EXPECT_EQ(opened.size(), 1) << c.what;
        }
    }
}

#ifdef AURALENS_PLATFORM_LINUX
#include <QProcess>

namespace {

// The Nautilus extension's own sender, run by Python outside Nautilus: what it puts on the wire is what
// the running copy reads.
struct ExtensionRun {
    qint64 pid = 0;
    bool finished = false;
};

// `environment`: Python lines that set where the extension looks; by default the session's runtime folder
// is the socket's folder.
ExtensionRun pushFromExtension(const QString& socket, const QString& pathsExpression,
                               const QString& environment = {}) {
    const QString script = QStringLiteral("import os, sys\n"
                                          "sys.path.insert(0, %1)\n"
                                          "os.environ['XDG_RUNTIME_DIR'] = os.path.dirname(%2)\n") +
                           environment +
                           QStringLiteral("import auralens_nautilus as x\n"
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

    // Without a way to name the sender, nothing it sends is read.
    EXPECT_TRUE(sendRaw(socket, update).isEmpty());
    running.setPeerProcess([](qintptr) { return std::optional<qint64>(); });
    EXPECT_TRUE(sendRaw(socket, update).isEmpty());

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

#ifdef AURALENS_PLATFORM_LINUX
#include "common/ForeignListener.h"
#include "platform/linux/RuntimeFolderLinux.h"

#include <QScopeGuard>

#include <cstdio>
#include <unistd.h>

// Another user on the machine listens where the user's copy would look: the later copy is told by the
// kernel that the listener is not the user's, sends it nothing, and does not count it as a hand-off.
TEST(SingleInstanceTest, AListenerOfAnotherUserIsSentNothing) {
    if (!test::ForeignListener::possible()) GTEST_SKIP() << "playing another user needs root and python3";
    test::ForeignListener foreign;
    const QString folder = foreign.base() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(test::giveToForeignUser(folder, 0700));
    const QString socket = folder + QStringLiteral("/") + QLatin1String(SingleInstance::socketName);
    ASSERT_TRUE(foreign.listen(socket));

    QString error;
    const SingleInstance::Outcome outcome =
        makeCopy(socket, 5)->start(SingleInstance::Command::open, {QStringLiteral("/secret.mp3")}, &error);
    EXPECT_EQ(outcome, SingleInstance::Outcome::failed);
    EXPECT_TRUE(error.contains(socket)) << error.toStdString();
    // It connected (that is how it learnt who listens) and closed without a byte.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !foreign.connections().isEmpty(); }, 5000));
    EXPECT_EQ(foreign.connections(), QList<int>{0});
}

// The folder for the socket: the session's runtime folder, else one of the user's own in the temporary
// folder, which is refused with its reason whenever someone else could have prepared it.
TEST(SingleInstanceTest, TheSocketFolderIsTheUsersOwnOrRefused) {
    const std::optional<QByteArray> runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                                                  ? std::optional(qgetenv("XDG_RUNTIME_DIR"))
                                                  : std::nullopt;
    const std::optional<QByteArray> temporary =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    const auto restore = qScopeGuard([&] {
        runtime ? qputenv("XDG_RUNTIME_DIR", *runtime) : qunsetenv("XDG_RUNTIME_DIR");
        temporary ? qputenv("TMPDIR", *temporary) : qunsetenv("TMPDIR");
    });
    const QString uid = QString::number(::getuid());
    const QString scratch = test::scratchFolder(QStringLiteral("socket-folders"));

    // The session's runtime folder as it is.
    const QString session = scratch + QStringLiteral("/session");
    QDir().mkpath(session);
    QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", session.toUtf8());
    QString error;
    EXPECT_EQ(privateRuntimeFolderLinux(&error), session) << error.toStdString();

    // Without it: made private in the temporary folder, and found again.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString tmp = scratch + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    qputenv("TMPDIR", tmp.toUtf8());
    const QString own = tmp + QStringLiteral("/auralens-") + uid;
    EXPECT_EQ(privateRuntimeFolderLinux(&error), own) << error.toStdString();
    EXPECT_EQ(QFileInfo(own).permissions() & QFile::Permissions(0x0077), QFile::Permissions());
    EXPECT_EQ(privateRuntimeFolderLinux(&error), own);

    struct Case {
        const char* what;
        std::function<bool(const QString& folder)> prepare;
        const char* reason; // a word of the message
    };
    const Case cases[] = {
        {"open to others",
         [](const QString& f) {
             return QDir().mkdir(f) && QFile::setPermissions(f, QFile::Permissions(0x7755));
         },
         "chmod 700"},
        {"a symbolic link to a folder of the user's",
         [&](const QString& f) { return QFile::link(session, f); }, "symbolic link"},
        {"a file", [](const QString& f) { return QFile(f).open(QIODevice::WriteOnly); }, "not a folder"},
        {"another user's (needs root)",
         [](const QString& f) {
             return test::ForeignListener::possible() && QDir().mkdir(f) && test::giveToForeignUser(f, 0700);
         },
         "another user"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString base = scratch + QStringLiteral("/case%1").arg(++index);
        QDir().mkpath(base);
        qputenv("TMPDIR", base.toUtf8());
        const QString folder = base + QStringLiteral("/auralens-") + uid;
        if (!c.prepare(folder)) {
            std::printf("skipped: %s\n", c.what);
            continue;
        }
        error.clear();
        EXPECT_FALSE(privateRuntimeFolderLinux(&error)) << c.what;
        EXPECT_TRUE(error.contains(folder) && error.contains(QLatin1String(c.reason)))
            << c.what << ": " << error.toStdString();
    }

    // The session's own setting is held to the same rules.
    QFile::setPermissions(session, QFile::Permissions(0x7755));
    qputenv("XDG_RUNTIME_DIR", session.toUtf8());
    EXPECT_FALSE(privateRuntimeFolderLinux(&error));
    EXPECT_TRUE(error.contains(session)) << error.toStdString();
}

// Whether a peer runs a newer build, told by its program: a bundle with a higher build number around
// it, or the file that replaced this process's own program.
TEST(SingleInstanceTest, ANewerBuildIsToldByTheProgramThePeerRuns) {
    const QString scratch = test::scratchFolder(QStringLiteral("newer-build"));
    auto bundle = [&](const QString& name, const QByteArray& info) {
        const QString bin = scratch + u'/' + name + QStringLiteral("/bin");
        QDir().mkpath(bin);
        if (!info.isNull()) test::writeAll(scratch + u'/' + name + QStringLiteral("/Info.json"), info);
        const QString program = bin + QStringLiteral("/sleep");
        QFile::remove(program);
        QFile::copy(QStringLiteral("/bin/sleep"), program);
        return program;
    };
    const QString newer = bundle(QStringLiteral("newer"), R"({"CFBundleVersion": "7"})");
    const QString notANumber = bundle(QStringLiteral("nan"), R"({"CFBundleVersion": "7b"})");
    const QString loose = bundle(QStringLiteral("loose"), QByteArray());
    struct Case {
        const char* what;
        QString own, peer;
        int build;
        bool newer;
    };
    const Case cases[] = {
        {"a bundle with a higher build number", QStringLiteral("/x/auralens"), newer, 5, true},
        {"a bundle of the same build", QStringLiteral("/x/auralens"), newer, 7, false},
        {"a build number that is not a number", QStringLiteral("/x/auralens"), notANumber, 5, false},
        {"no bundle", QStringLiteral("/x/auralens"), loose, 0, false},
        {"a program that is gone", QStringLiteral("/x/auralens"), newer + QStringLiteral(" (deleted)"), 5,
         false},
        {"the file that replaced this program", QStringLiteral("/usr/bin/auralens (deleted)"),
         QStringLiteral("/usr/bin/auralens"), 5, true},
        {"another file while this program was replaced", QStringLiteral("/usr/bin/auralens (deleted)"),
         QStringLiteral("/usr/local/bin/auralens"), 5, false},
        {"the same file, not replaced", QStringLiteral("/usr/bin/auralens"),
         QStringLiteral("/usr/bin/auralens"), 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerProgram(c.own, c.peer, c.build), c.newer) << c.what;

    // The same read from a running process, and never from what a process of this test says.
    QProcess peer;
    peer.start(newer, {QStringLiteral("30")});
    ASSERT_TRUE(peer.waitForStarted());
    EXPECT_TRUE(runsNewerBuildLinux(peer.processId(), 5));
    EXPECT_FALSE(runsNewerBuildLinux(peer.processId(), 7));
    EXPECT_FALSE(runsNewerBuildLinux(QCoreApplication::applicationPid(), 0));
    peer.kill();
    peer.waitForFinished();
}
// The Nautilus extension looks for the socket by the same rules and asks the kernel who listens: a folder
// another user prepared, or a listener of another user, gets none of the selection.
TEST(SingleInstanceTest, TheExtensionSendsNothingToAnotherUser) {
    if (!test::ForeignListener::possible()) GTEST_SKIP() << "playing another user needs root and python3";
    struct Case {
        const char* what;
        bool foreignFolder;
        bool fallback; // no session runtime folder: auralens-UID in $TMPDIR
        QList<int> connections;
    };
    const Case cases[] = {
        {"the session's runtime folder is another user's", true, false, {}},
        {"auralens-UID in the temporary folder is another user's", true, true, {}},
        {"the user's own folder with another user's listener", false, false, {0}},
    };
    for (const Case& c : cases) {
        test::ForeignListener foreign;
        const QString folder = foreign.base() + QStringLiteral("/auralens-%1").arg(::getuid());
        ASSERT_TRUE(QDir().mkdir(folder)) << c.what;
        ASSERT_TRUE(c.foreignFolder ? test::giveToForeignUser(folder, 0700)
                                    : QFile::setPermissions(folder, QFile::Permissions(0x7777)))
            << c.what;
        const QString socket = folder + u'/' + QLatin1String(SingleInstance::socketName);
        ASSERT_TRUE(foreign.listen(socket)) << c.what;
        if (!c.foreignFolder) {
            ASSERT_TRUE(
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QString environment =
            c.fallback ? QStringLiteral("del os.environ['XDG_RUNTIME_DIR']\nos.environ['TMPDIR'] = '%1'\n")
                             .arg(foreign.base())
                       : QString();
        const ExtensionRun run = pushFromExtension(socket, QStringLiteral("[b'/secret.mp3']"), environment);
        ASSERT_TRUE(run.finished) << c.what;
        if (!c.connections.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !foreign.connections().isEmpty(); }, 5000)) << c.what;
        }
        EXPECT_EQ(foreign.connections(), c.connections) << c.what;
    }
}
#endif

// The single-instance channel of the real `auralens` program on the test's X server: a second launch
// hands its files to the first and ends; a socket folder that another user could have prepared, or a
// listener of another user, gets nothing and never counts as a hand-off; peers that dawdle or flood
// neither lock out the next launch nor grow the running copy's memory; only a newer program, not a
// claim, makes the running copy make way.
#include "common/ForeignListener.h"
#include "common/Media.h"
#include "common/TestSupport.h"

#include "platform/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace auralens;
using namespace auralens::test;

namespace {

const QString program = QStringLiteral(AURALENS_BINARY_DIR "/src/shell/auralens");

// A peer written in Python, as any local process could be: idle connections, floods, forged requests.
constexpr char peerScript[] = R"(
import os, select, socket, struct, sys, time
path, mode = sys.argv[1], sys.argv[2]
if mode == "idle":
    held = []
    for _ in range(int(sys.argv[3])):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(path)
        held.append(s)
    print("ready", flush=True)
    time.sleep(60)
elif mode == "flood":
    count, announced, sent = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    payload = memoryview(b"ALNS" + struct.pack(">I", announced) + struct.pack(">IBI", 1, 1, 1) +
                         struct.pack(">I", announced - 13) + b"/" * (sent - 13))
    peers = {}
    for _ in range(count):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(path)
        s.setblocking(False)
        peers[s] = 0
    deadline = time.time() + 30
    while peers and time.time() < deadline:
        _, writable, _ = select.select([], list(peers), [], 1.0)
        for s in writable:
            try:
                peers[s] += s.send(payload[peers[s]:peers[s] + (1 << 20)])
            except OSError:
                del peers[s]
                continue
            if peers[s] >= len(payload):
                del peers[s]
    print("sent", flush=True)
    time.sleep(60)
elif mode == "claim":
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    body = struct.pack(">IBI", int(sys.argv[3]), 2, 0)
    s.sendall(b"ALNS" + struct.pack(">I", len(body)) + body)
    s.settimeout(5)
    print("reply", s.recv(1).decode() or "-", flush=True)
)";

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A fresh account for the program: its settings, caches and temporary folder in the scratch folder, no
// session runtime folder (the case the private folder is for), and no session bus (the program's media
// controls stay off the bus the other tests use).
struct Account {
    QString home;
    QString tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    explicit Account(const QString& name, const QString& temporaryFolder = {}) {
        home = scratchFolder(QStringLiteral("account-") + name);
        tmp = temporaryFolder.isEmpty() ? scratchFolder(QStringLiteral("tmp-") + name) : temporaryFolder;
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        // Its messages in English, which the checks read.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
    }
    QString folder() const { return tmp + QStringLiteral("/auralens-%1").arg(::getuid()); }
    QString socket() const { return folder() + u'/' + QLatin1String(SingleInstance::socketName); }
};

// A launch that is expected to end by itself (a hand-off or a refusal).
ProcessResult launch(const Account& account, const QStringList& arguments) {
    return run(program, arguments, account.env, std::chrono::milliseconds(20000));
}

// The first copy, running until the test ends.
class RunningCopy {
public:
    RunningCopy(const Account& account, const QString& executable = program) {
        process_.setProcessEnvironment(account.env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(executable, {});
    }
    ~RunningCopy() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    // Listening: its socket answers with a peer that is this process.
    bool listens(const Account& account) {
        return QTest::qWaitFor([&] { return QFileInfo::exists(account.socket()); }, 20000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }
    // A window of this process whose title holds `text` (any window without it).
    bool showsWindow(const QString& text = {}) {
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid())};
        if (!text.isEmpty()) arguments << QStringLiteral("--name") << text;
        return QTest::qWaitFor(
            [&] {
                const ProcessResult found = run(QStringLiteral("xdotool"), arguments);
                return found.ok() && !found.standardOutput.trimmed().isEmpty();
            },
            15000);
    }

private:
    QProcess process_;
};

class Peer {
public:
    Peer(const QString& socket, const QStringList& arguments) {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral("-c"), QString::fromUtf8(peerScript), socket} + arguments);
    }
    ~Peer() {
        process_.kill();
        process_.waitForFinished();
    }
    // The line that starts with `word`, once the peer printed it.
    QByteArray waitFor(const QByteArray& word, int timeoutMs = 40000) {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                process_.waitForReadyRead(20);
                while (process_.canReadLine()) {
                    const QByteArray line = process_.readLine().trimmed();
                    if (line.startsWith(word)) found = line;
                }
                return !found.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        if (found.isEmpty() && process_.state() == QProcess::NotRunning)
            std::fprintf(stderr, "peer: %s\n", process_.readAllStandardError().constData());
        return found;
    }

private:
    QProcess process_;
};

class LocalChannelX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "auralens is not built";
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs X (run under with-services.sh)";
        if (!haveProgram(QStringLiteral("xdotool"))) GTEST_SKIP() << "needs xdotool";
    }
};

} // namespace

TEST_F(LocalChannelX11Test, ASecondLaunchHandsItsFilesToTheFirstAndEnds) {
    const Account account(QStringLiteral("handoff"));
    RunningCopy first(account);
    ASSERT_TRUE(first.listens(account));
    // Without a session runtime folder, the socket is in a folder of the user's own, private.
    EXPECT_EQ(QFileInfo(account.folder()).permissions() & QFile::Permissions(0x0077), QFile::Permissions());
    EXPECT_EQ(QFileInfo(account.folder()).ownerId(), ::getuid());

    const QString tone = copyToScratch(ffmpegGenerated(QStringLiteral("handed-off.mp3"), toneInput(0.3)));
    const ProcessResult second = launch(account, {tone});
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_TRUE(first.showsWindow(QFileInfo(tone).fileName()));
    EXPECT_TRUE(first.running());
}

// Another user on the machine prepared the folder the user's copy would use, or listens in it: the
// user's copy says why and ends with a failure, and the other user receives nothing.
TEST_F(LocalChannelX11Test, ACopyRefusesWhatAnotherUserPrepared) {
    if (!ForeignListener::possible()) GTEST_SKIP() << "playing another user needs root and python3";
    const QString tone = copyToScratch(ffmpegGenerated(QStringLiteral("secret.mp3"), toneInput(0.3)));
    struct Case {
        const char* what;
        uint mode;
        bool foreignFolder;
        bool handBack; // the folder is given back to the user once the other user listens in it
        const char* reason;
        QList<int> connections; // what the other user's listener saw
    };
    const Case cases[] = {
        {"a folder of another user, with its listener", 0700, true, false, "another user", {}},
        {"the user's folder, open to everyone, with another user's listener",
         0777,
         false,
         false,
         "chmod 700",
         {}},
        {"the user's private folder holding another user's listener",
         0777,
         false,
         true,
         "not run as this user",
         {0}},
    };
    for (const Case& c : cases) {
        ForeignListener foreign;
        const Account account(QStringLiteral("foreign"), foreign.base());
        ASSERT_TRUE(QDir().mkdir(account.folder())) << c.what;
        ASSERT_TRUE(c.foreignFolder ? giveToForeignUser(account.folder(), c.mode)
                                    : QFile::setPermissions(account.folder(), QFile::Permissions(0x7777)))
            << c.what;
        ASSERT_TRUE(foreign.listen(account.socket())) << c.what;
        if (c.handBack) {
            ASSERT_TRUE(QFile::setPermissions(account.folder(),
                                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                << c.what;
        }

        const ProcessResult victim = launch(account, {tone});
        EXPECT_EQ(victim.exitCode, 1) << c.what;
        const QString said = QString::fromLocal8Bit(victim.standardError);
        EXPECT_TRUE(said.contains(account.folder()) && said.contains(QLatin1String(c.reason)))
            << c.what << ": " << said.toStdString();
        if (!c.connections.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !foreign.connections().isEmpty(); }, 5000)) << c.what;
        }
        EXPECT_EQ(foreign.connections(), c.connections) << c.what;
    }
}

// Peers that hold every place, and peers that send the largest requests they can, while the user
// starts a second copy: the second copy is served, and the running copy's memory stays within what the
// channel buffers.
TEST_F(LocalChannelX11Test, DawdlingAndFloodingPeersNeitherLockOutALaunchNorGrowMemory) {
    const Account account(QStringLiteral("flood"));
    RunningCopy first(account);
    ASSERT_TRUE(first.listens(account));
    const QString tone = copyToScratch(ffmpegGenerated(QStringLiteral("after-flood.mp3"), toneInput(0.3)));
    // Settled, with the panel open on the file that each launch below hands over again.
    ASSERT_EQ(launch(account, {tone}).exitCode, 0);
    ASSERT_TRUE(first.showsWindow(QFileInfo(tone).fileName()));
    const qint64 before = residentKiB(first.pid());

    struct Case {
        const char* what;
        QStringList arguments;
        const char* ready;
    };
    const QString most = QString::number(SingleInstance::maximumBodySize);
    const Case cases[] = {
        {"64 idle connections", {QStringLiteral("idle"), QStringLiteral("64")}, "ready"},
        {"16 requests of just under 32 MiB",
         {QStringLiteral("flood"), QStringLiteral("16"), QString::number((32 << 20) - 16),
          QString::number((32 << 20) - 16)},
         "sent"},
        {"16 of the largest requests, each one byte short",
         {QStringLiteral("flood"), QStringLiteral("16"), most,
          QString::number(SingleInstance::maximumBodySize - 1)},
         "sent"},
    };
    qint64 peak = before;
    for (const Case& c : cases) {
        Peer peer(account.socket(), c.arguments);
        QElapsedTimer sending;
        sending.start();
        // Sampled while the peer sends: the peak is what a flood costs.
        QByteArray ready;
        while (ready.isEmpty() && !sending.hasExpired(40000)) {
            peak = std::max(peak, residentKiB(first.pid()));
            ready = peer.waitFor(c.ready, 50);
        }
        ASSERT_FALSE(ready.isEmpty()) << c.what;
        peak = std::max(peak, residentKiB(first.pid()));
        const ProcessResult second = launch(account, {tone});
        EXPECT_EQ(second.exitCode, 0) << c.what << ": " << second.standardError.toStdString();
        std::printf("figures (%s): resident %lld KiB before, %lld KiB now, peak %lld KiB\n", c.what, before,
                    residentKiB(first.pid()), peak);
    }
    EXPECT_TRUE(first.showsWindow(QFileInfo(tone).fileName()));
    // What the channel may hold at once, and as much again for the allocator's slack.
    EXPECT_LT(peak - before, 2 * SingleInstance::maximumBufferedBytes / 1024)
        << "resident " << before << " KiB before, peak " << peak << " KiB";
    RecordProperty("residentBeforeKiB", int(before));
    RecordProperty("residentPeakKiB", int(peak));
}

// A request that only claims a newer build leaves the running copy where it is; a copy whose bundle is
// a newer build makes it quit and takes its place.
TEST_F(LocalChannelX11Test, OnlyANewerProgramMakesTheRunningCopyMakeWay) {
    const Account account(QStringLiteral("newer"));
    RunningCopy first(account);
    ASSERT_TRUE(first.listens(account));

    Peer claim(account.socket(), {QStringLiteral("claim"), QStringLiteral("999999")});
    EXPECT_EQ(claim.waitFor("reply"), QByteArray("reply A"));
    EXPECT_TRUE(first.running());

    // A bundle of a newer build, in an applications folder (so it does not offer to move itself).
    const QString bundle = scratchFolder(QStringLiteral("Applications/Auralens"));
    QDir().mkpath(bundle + QStringLiteral("/bin"));
    const QString copy = bundle + QStringLiteral("/bin/auralens");
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(copy).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(program, copy));
    }
    writeAll(bundle + QStringLiteral("/Info.json"),
             QJsonDocument(QJsonObject{{QStringLiteral("CFBundleIdentifier"),
                                        QStringLiteral("com.tonewright.Auralens")},
                                       {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("99.0")},
                                       {QStringLiteral("CFBundleVersion"), QStringLiteral("100000")},
                                       {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Auralens")}})
                 .toJson());
    RunningCopy newer(account, copy);
    ASSERT_TRUE(first.process().waitForFinished(20000)) << "the older copy did not make way";
    EXPECT_EQ(first.process().exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(account.socket()); }, 20000));

    // The newer copy is the running one now: the older build hands off to it.
    const QString tone = copyToScratch(ffmpegGenerated(QStringLiteral("to-newer.mp3"), toneInput(0.3)));
    const ProcessResult older = launch(account, {tone});
    EXPECT_EQ(older.exitCode, 0) << older.standardError.toStdString();
    EXPECT_TRUE(newer.showsWindow(QFileInfo(tone).fileName()));
}

#include "common/ForeignListener.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace auralens::test {

namespace {

// Runs as "nobody" from the start of its work: groups, group, user dropped before the socket is made.
constexpr char listenerScript[] = R"(
import os, socket, sys
os.setgroups([])
os.setgid(65534)
os.setuid(65534)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(16)
print("listening", flush=True)
while True:
    connection, _ = server.accept()
    connection.settimeout(1.0)
    received = 0
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += len(chunk)
    except OSError:
        pass
    try:
        connection.sendall(b"A")
    except OSError:
        pass
    connection.close()
    print("connection", received, flush=True)
)";

} // namespace

bool ForeignListener::possible() {
    const passwd* account = ::getpwuid(uid);
    return ::geteuid() == 0 && account && QFileInfo::exists(QStringLiteral("/usr/bin/python3"));
}

ForeignListener::ForeignListener() : base_(QDir::tempPath() + QStringLiteral("/auralens-foreign-XXXXXX")) {
    ::chmod(QFile::encodeName(base_.path()).constData(), 0755);
}

ForeignListener::~ForeignListener() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ForeignListener::listen(const QString& socketPath) {
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(listenerScript), socketPath});
    if (!process_.waitForStarted(5000)) return false;
    return waitUntil([&] {
        process_.waitForReadyRead(50);
        return process_.canReadLine() && process_.readLine().startsWith("listening");
    });
}

QList<int> ForeignListener::connections() {
    while (process_.canReadLine()) {
        const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
        if (words.size() == 2 && words[0] == "connection") connections_ << words[1].toInt();
    }
    return connections_;
}

bool giveToForeignUser(const QString& path, uint mode) {
    const QByteArray name = QFile::encodeName(path);
    return ::lchown(name.constData(), ForeignListener::uid, ForeignListener::uid) == 0 &&
           (QFileInfo(path).isSymLink() || ::chmod(name.constData(), mode) == 0);
}

} // namespace auralens::test

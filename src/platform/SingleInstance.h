#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace auralens {

// One running copy per user. The first copy listens on a local socket in a folder that only its user
// can enter; a later copy hands its request to it and quits. When the later copy is a newer build, the
// running one is asked to make way instead and the newer one goes on starting.
//
// Both ends make sure that the other end runs as the same user before they act: a later copy sends
// nothing to a listener of another user (a socket of someone else's is no running copy of ours), and the
// running copy reads nothing from a peer it cannot name. Asking the running copy to quit takes more:
// the program the peer runs must be a newer build by its own files, not merely by its claim.
//
// A request on the wire: "ALNS", a 32-bit big-endian body length, and the body: the build number
// (32 bits), the command (8 bits: 1 open, 2 reopen, 3 selection update, 4 show
// selection), the number of paths (32 bits), and
// per path its length (32 bits) and its bytes as the file system spells them. Every count is checked
// against the bytes that are there, so a request that does not parse is dropped without reading on.
//
// A selection update comes from a file manager's extension (not from a copy of Auralens): the files now
// selected there, possibly none. It never opens anything by itself and never makes this copy yield.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Command : quint8 { open = 1, reopen = 2, selectionUpdate = 3, showSelection = 4 };

    struct Request {
        Command command = Command::reopen;
        // Absolute paths.
        QStringList paths;
        int buildNumber = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    enum class Outcome {
        primary,   // this copy listens now
        handedOff, // a running copy took the request; this one should quit
        failed, // a running copy is there but does not answer, the socket is not ours, or it cannot be made
    };

    // The socket's file name inside the user's private runtime folder.
    static constexpr char socketName[] = "com.tonewright.Auralens.socket";

    // What one request may hold: a selection of 10,000 files, each path up to the longest the file
    // system resolves, but on average no longer than 1 KiB (deep music folders stay far below that).
    static constexpr quint32 maximumPaths = 10000;
    static constexpr quint32 maximumPathBytes = 4096;
    static constexpr qsizetype maximumBodySize = 9 + qsizetype(maximumPaths) * (4 + 1024);
    // What all connections together may have announced and not yet delivered: a full request and room
    // for others beside it, however many peers send at once.
    static constexpr qsizetype maximumBufferedBytes = 2 * maximumBodySize;
    // A peer must have said how much it sends this soon after connecting, and have sent it all this soon.
    static constexpr int headerTimeoutMs = 1000;
    static constexpr int connectionTimeoutMs = 5000;
    // Connections read at once; one more makes the oldest give way.
    static constexpr int maximumConnections = 16;

    // `socketPath` is the socket file, in a folder that only this user can enter.
    explicit SingleInstance(QString socketPath, int buildNumber, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The process at the other end of a connected socket (by its descriptor), from the operating system,
    // when it runs as the same user as this process; nothing for a process of another user or one that
    // cannot be named. Without it nothing is sent and nothing is read.
    using PeerProcess = std::function<std::optional<qint64>(qintptr socketDescriptor)>;
    void setPeerProcess(PeerProcess peerProcess) { peerProcess_ = std::move(peerProcess); }

    // Whether process `pid` runs a build newer than `buildNumber`, judged from the program it runs (not
    // from what it says). Without it no request makes this copy yield.
    using RunsNewerBuild = std::function<bool(qint64 pid, int buildNumber)>;
    void setRunsNewerBuild(RunsNewerBuild runsNewerBuild) { runsNewerBuild_ = std::move(runsNewerBuild); }

    // Hands the request to a running copy, or becomes the running copy when there is none (recovering
    // a socket file that no process answers on). Blocks for at most a few seconds.
    Outcome start(Command command, const QStringList& paths, QString* error = nullptr);

    // Stops listening (a newer copy takes over).
    void stopListening();

    // The wire form; exposed for tests that speak the protocol byte by byte.
    static QByteArray encode(const Request& request);
    // The request in a complete message, or nothing when it does not parse.
    static std::optional<Request> decode(const QByteArray& message);

Q_SIGNALS:
    // A later copy of the same or an older build asked to open these files (absolute paths).
    void openRequested(const QStringList& paths);
    // A later copy without files: the user opened the application again.
    void reopenRequested();
    // A later copy was run as the desktop's key binding (`auralens --show-selection`): the shortcut was
    // pressed.
    void showSelectionRequested();
    // A newer build is starting and waits for this copy to go.
    void newerCopyStarting();
    // The file manager running as process `pid` now has these files selected (absolute paths, maybe
    // none).
    void selectionPushed(qint64 pid, const QStringList& paths);

private:
    struct Connection {
        QByteArray buffer;
        qint64 pid = 0;
        qsizetype announced = 0; // header and body, once the header is in
        quint64 order = 0;       // oldest first
    };

    bool listen(QString* error);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void reply(QLocalSocket* socket, char answer);
    void drop(QLocalSocket* socket);
    QLocalSocket* oldest(const QLocalSocket* except = nullptr) const;
    // Drops the oldest other connections until `bytes` more fit under maximumBufferedBytes; false
    // when they cannot fit even alone.
    bool makeRoom(QLocalSocket* socket, qsizetype bytes);

    QString socketPath_;
    int buildNumber_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, Connection> connections_;
    quint64 nextOrder_ = 0;
    PeerProcess peerProcess_;
    RunsNewerBuild runsNewerBuild_;
};

} // namespace auralens

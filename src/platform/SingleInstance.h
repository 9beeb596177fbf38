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

// One running copy per user. The first copy listens on a local socket that only its user can open
// (in the user's runtime folder); a later copy hands its request to it and quits. When the later copy
// is a newer build, the running one is asked to make way instead and the newer one goes on starting.
//
// A request on the wire: "ALNS", a 32-bit big-endian body length, and the body: the build number
// (32 bits), the command (8 bits: 1 open, 2 reopen, 3 selection update, 4 show
// selection), the number of paths (32 bits), and
// per path its length (32 bits) and its bytes as the file system spells them. Every count is checked
// against the bytes that are there, so a request that does not parse is dropped without reading on.
//
// A selection update comes from a file manager's extension (not from a copy of Auralens): the files now
// selected there, possibly none. It never opens anything by itself and never makes this copy yield; it
// counts only with the sending process known from the socket's peer credentials.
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
        failed,    // a running copy is there but does not answer, or the socket cannot be made
    };

    // Limits of what a running copy accepts from one connection.
    static constexpr qsizetype maximumBodySize = 32 * 1024 * 1024;
    static constexpr quint32 maximumPaths = 100000;
    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maximumConnections = 16;

    // `socketPath` is the socket file; defaultSocketPath() in the application.
    explicit SingleInstance(QString socketPath, int buildNumber, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder ($XDG_RUNTIME_DIR), which only the user can enter.
    static QString defaultSocketPath();

    // Hands the request to a running copy, or becomes the running copy when there is none (recovering
    // a socket file that no process answers on). Blocks for at most a few seconds.
    Outcome start(Command command, const QStringList& paths, QString* error = nullptr);

    // The process at the other end of a connected socket (by its descriptor), from the operating
    // system; selection updates from a process that cannot be named are dropped.
    using PeerProcess = std::function<std::optional<qint64>(qintptr socketDescriptor)>;
    void setPeerProcess(PeerProcess peerProcess) { peerProcess_ = std::move(peerProcess); }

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
    bool listen(QString* error);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    QString socketPath_;
    int buildNumber_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> buffers_;
    PeerProcess peerProcess_;
};

} // namespace auralens

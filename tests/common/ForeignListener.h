#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace auralens::test {

// What another local user can do to the user's local channels, played by the account "nobody": a
// process of that user listening on a local socket, as one would that hopes to receive what is meant for
// the user's running copy. It answers "A" (a running copy's "taken") to whatever arrives, and counts the
// bytes of each connection. Playing another user needs root (to change to that user and to give it
// folders); tests skip without it.
class ForeignListener {
public:
    static constexpr uint uid = 65534;

    // Whether this process can play another user (root, /usr/bin/python3, the account nobody).
    static bool possible();

    // A folder outside the test's private scratch folder that "nobody" can reach: /tmp/auralens-foreign-…
    // (mode 0755, root's), removed with this object.
    ForeignListener();
    ~ForeignListener();
    QString base() const { return base_.path(); }

    // Starts listening on `socketPath` (its folder must let "nobody" create the socket); true once the
    // socket is there.
    bool listen(const QString& socketPath);
    // Bytes received on each connection so far (reads what the process reported).
    QList<int> connections();

private:
    QTemporaryDir base_;
    QProcess process_;
    QList<int> connections_;
};

// Gives `path` to "nobody" (chown), with `mode`.
bool giveToForeignUser(const QString& path, uint mode);

} // namespace auralens::test

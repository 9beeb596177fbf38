#pragma once

#include "platform/FileManagerSelection.h"

#include <QHash>

namespace auralens {

// The file manager's selection from two sources: what an extension inside the file manager pushes on
// every change of its selection (complete, but only from file managers that have one installed), and
// the reader over the accessibility bus (any file manager, but some show it only the visible rows).
//
// A read asks the reader and takes the push of the window's process instead when the reader has no
// answer, or when its answer is cut short and the push agrees with it (the same count, every path the
// reader saw among the pushed ones), or when the push holds every path the reader saw and more in the
// same folder (a view that counts only the items it laid out). Otherwise the reader's answer wins: it
// is read now, while a push may be about another window of the same process.
class PushedFileManagerSelection : public FileManagerSelection {
    Q_OBJECT

public:
    // Processes whose last push is kept; a push from a further one forgets the oldest.
    static constexpr int maximumProcesses = 16;

    explicit PushedFileManagerSelection(FileManagerSelection& reader, QObject* parent = nullptr);

    void read(const Window& window, Completion done) override;
    void readProgressively(const Window& window, Completion first, Completion done) override;
    void follow(const std::optional<Window>& window) override;

    // The file manager running as `pid` has these files selected now (absolute paths).
    void push(qint64 pid, const QStringList& paths);

    // The answer a read gives from the reader's snapshot and the push of the window's process.
    static Snapshot combine(const Snapshot& read, const std::optional<QStringList>& pushed);

private:
    FileManagerSelection& reader_;
    std::optional<Window> followed_;
    QHash<qint64, QStringList> pushes_;
    QList<qint64> pushOrder_;
};

} // namespace auralens

#include "platform/PushedFileManagerSelection.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace auralens {

PushedFileManagerSelection::PushedFileManagerSelection(FileManagerSelection& reader, QObject* parent)
    : FileManagerSelection(parent), reader_(reader) {
    connect(&reader_, &FileManagerSelection::selectionChanged, this, &FileManagerSelection::selectionChanged);
}

void PushedFileManagerSelection::read(const Window& window, Completion done) {
    readProgressively(window, {}, std::move(done));
}

void PushedFileManagerSelection::readProgressively(const Window& window, Completion first, Completion done) {
    QPointer<PushedFileManagerSelection> self(this);
    const qint64 pid = window.pid;
    // With a push of the window's process the answer may be the push, whose first path can differ.
    if (pid > 0 && pushes_.contains(pid)) first = nullptr;
    reader_.readProgressively(window, std::move(first),
                              [self, pid, done = std::move(done)](const Snapshot& snapshot) {
                                  std::optional<QStringList> pushed;
                                  // The push that counts is the newest when the reader answers, not when it
                                  // was asked.
                                  if (self && pid > 0) {
                                      const auto it = self->pushes_.constFind(pid);
                                      if (it != self->pushes_.cend()) pushed = *it;
                                  }
                                  done(combine(snapshot, pushed));
                              });
}

void PushedFileManagerSelection::follow(const std::optional<Window>& window) {
    followed_ = window;
    reader_.follow(window);
}

void PushedFileManagerSelection::push(qint64 pid, const QStringList& paths) {
    if (pid <= 0) return;
    if (!pushes_.contains(pid)) {
        if (pushOrder_.size() >= maximumProcesses) pushes_.remove(pushOrder_.takeFirst());
        pushOrder_.append(pid);
    }
    pushes_.insert(pid, paths);
    if (followed_ && followed_->pid == pid) Q_EMIT selectionChanged();
}

FileManagerSelection::Snapshot PushedFileManagerSelection::combine(const Snapshot& read,
                                                                   const std::optional<QStringList>& pushed) {
    if (!pushed) return read;
    Snapshot fromPush;
    fromPush.paths = *pushed;
    fromPush.selectedCount = int(pushed->size());
    if (pushed->isEmpty()) fromPush.failure = Failure::nothingSelected;
    if (read.failure) return pushed->isEmpty() ? read : fromPush;
    const QSet<QString> all(pushed->cbegin(), pushed->cend());
    for (const QString& path : read.paths)
        if (!all.contains(path)) return read;
    if (read.truncated()) return read.selectedCount == pushed->size() ? fromPush : read;
    // A view that lays out only part of a large selection may count only what it laid out, so a
    // reader's answer can look complete and still be short. A push that holds all of it and more, all
    // in the folder the reader saw, is that view's whole selection; another window of the same process
    // would have to show the same folder with more selected and have changed last to be mistaken for it.
    if (pushed->size() <= read.paths.size()) return read;
    QSet<QString> folders;
    for (const QString& path : read.paths)
        folders.insert(QFileInfo(path).path());
    for (const QString& path : *pushed)
        if (!folders.contains(QFileInfo(path).path())) return read;
    return fromPush;
}

} // namespace auralens

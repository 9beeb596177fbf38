#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace auralens {

// The items selected in the file manager's active window, read the way an assistive technology reads
// them, and the events that say the selection may have changed. Reading never blocks the caller: the
// answer comes later on the caller's thread, and a file manager that hangs only makes it late (every
// call to it has a time-out).
class FileManagerSelection : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        // The accessibility bus is not available, so no file manager can be asked.
        notAuthorized,
        // Anything else without a path: nothing selected, the file manager not answering, no file view.
        nothingSelected,
    };

    // A file-manager window, as the window manager describes it.
    struct Window {
        quint64 id = 0;
        qint64 pid = 0;
        QString windowClass;
        QString windowInstance;
    };

    struct Snapshot {
        // Absolute paths in the file manager's order.
        QStringList paths;
        std::optional<Failure> failure;
        // How many items the view says are selected; more than paths.size() when the file manager
        // exposes only the rows near the visible part of its view.
        int selectedCount = 0;
        bool truncated() const { return selectedCount > paths.size(); }
    };

    using Completion = std::function<void(const Snapshot&)>;

    using QObject::QObject;

    // True for the window classes of the file managers we know how to read.
    static bool isFileManager(const QString& windowClass, const QString& windowInstance);

    // Reads the selection of `window`; `done` runs on this object's thread.
    virtual void read(const Window& window, Completion done) = 0;
    // As read(), and `first` runs with the first path alone as soon as it is known while more items
    // are still being read (at most once, before `done`), so that the panel can show it at once. A
    // reader that cannot tell it early answers through `done` only.
    virtual void readProgressively(const Window& window, Completion first, Completion done) {
        Q_UNUSED(first);
        read(window, std::move(done));
    }
    // While following, selectionChanged() is emitted (coalesced) whenever the window's file manager
    // reports a change of its selection or focus. Nothing stops following.
    virtual void follow(const std::optional<Window>& window) = 0;

Q_SIGNALS:
    void selectionChanged();
    // The keyboard focus moved to a control of the process `pid` (any application on the desktop);
    // `textEntry` when the control takes typed text (an entry, a rename field, a search box), where a
    // key the shell holds for itself would be taken from the user's typing.
    void keyboardFocusChanged(qint64 pid, bool textEntry);
};

} // namespace auralens

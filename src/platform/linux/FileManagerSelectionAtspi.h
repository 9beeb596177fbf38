#pragma once

#include "platform/FileManagerSelection.h"

#include <QTimer>

#include <memory>

namespace auralens {

// The file manager's selection through the accessibility bus (AT-SPI). All AT-SPI traffic runs on one
// worker thread with its own GLib main context, so a file manager that hangs delays an answer but never
// the caller; every call has a time-out and a read gives up after readBudgetMs.
//
// From the window: the accessible application with the window's process id, its active frame, the
// file view (a table, list or tree with a Selection interface, the one under the frame's centre or
// holding the focus), the selected items' names (checked against the folder), and the folder: for
// Nautilus its own D-Bus answer (org.freedesktop.FileManager1.OpenWindowsWithLocations at the window's
// unique bus name), otherwise a location entry or the path bar of the frame. The next reads of the same
// window ask the view and the folder's place found last time directly, and look through the frame
// again when the window's title, its view or that place changed.
class FileManagerSelectionAtspi : public FileManagerSelection {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 800;
    static constexpr int readBudgetMs = 4000;
    // Change events arrive in bursts (one per row); they are reported once they pause this long. Short:
    // a change during a read is read again anyway, and a read of a window seen before is a few calls.
    static constexpr int coalesceMs = 8;

    explicit FileManagerSelectionAtspi(QObject* parent = nullptr);
    ~FileManagerSelectionAtspi() override;

    void read(const Window& window, Completion done) override;
    void readProgressively(const Window& window, Completion first, Completion done) override;
    void follow(const std::optional<Window>& window) override;

    struct Worker;

private:
    std::unique_ptr<Worker> worker_;
    QTimer coalesce_;
};

} // namespace auralens

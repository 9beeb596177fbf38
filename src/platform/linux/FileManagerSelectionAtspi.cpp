#include "platform/linux/FileManagerSelectionAtspi.h"

#include "support/Timing.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>

#undef signals // GLib headers use the word
#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace auralens {

namespace {

// --- small helpers around libatspi's reference counting and errors ---

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

QString takeText(gchar* text) {
    QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// Calls that failed on this thread (a file manager too busy to answer within the time-out, an object
// gone); a read that found nothing after one of them is worth another try.
thread_local int failedCalls = 0;

void clear(GError*& error) {
    if (error) {
        ++failedCalls;
        g_error_free(error);
    }
    error = nullptr;
}

AtspiRole roleOf(AtspiAccessible* a) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    const bool failed = error;
    clear(error);
    return failed ? ATSPI_ROLE_INVALID : role;
}

QString nameOf(AtspiAccessible* a) {
    GError* error = nullptr;
    QString name = takeText(atspi_accessible_get_name(a, &error));
    clear(error);
    return name;
}

int childCount(AtspiAccessible* a) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(a, &error);
    const bool failed = error;
    clear(error);
    return failed ? 0 : count;
}

Accessible childAt(AtspiAccessible* a, int index) {
    GError* error = nullptr;
    Accessible child(atspi_accessible_get_child_at_index(a, index, &error));
    clear(error);
    return child;
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set) return false;
    const bool result = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return result;
}

QRect extentsOf(AtspiAccessible* a) {
    AtspiComponent* component = atspi_accessible_get_component_iface(a);
    if (!component) return {};
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, &error);
    clear(error);
    g_object_unref(component);
    if (!rect) return {};
    const QRect result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return result;
}

QString textOf(AtspiAccessible* a) {
    AtspiText* text = atspi_accessible_get_text_iface(a);
    if (!text) return {};
    GError* error = nullptr;
    QString result = takeText(atspi_text_get_text(text, 0, -1, &error));
    clear(error);
    g_object_unref(text);
    return result;
}

bool isViewRole(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_LAYERED_PANE:
        return true;
    default:
        return false;
    }
}

// Roles whose subtrees hold neither a file view nor a location.
bool isLeafRole(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_INVALID:
        return true;
    default:
        return false;
    }
}

struct FrameScan {
    struct View {
        Accessible accessible;
        QRect extents;
        bool focused;
    };
    std::vector<View> views;
    QStringList entryTexts;  // texts of entries, for a location entry
    QStringList buttonNames; // names of buttons and labels in order, for a path bar
    // The accessibles beside the texts and names, index by index: a later read asks them again.
    std::vector<Accessible> entries;
    std::vector<Accessible> buttons;
};

void scan(AtspiAccessible* node, FrameScan& out, const QDeadlineTimer& deadline, int depth = 0) {
    if (depth > 40 || deadline.hasExpired()) return;
    const int count = std::min(childCount(node), 200);
    for (int i = 0; i < count && !deadline.hasExpired(); ++i) {
        Accessible child = childAt(node, i);
        if (!child) continue;
        const AtspiRole role = roleOf(child.get());
        if (isLeafRole(role)) continue;
        if (isViewRole(role)) {
            AtspiSelection* selection = atspi_accessible_get_selection_iface(child.get());
            if (selection) {
                g_object_unref(selection);
                const QRect extents = extentsOf(child.get());
                const bool focused = hasState(child.get(), ATSPI_STATE_FOCUSED);
                out.views.push_back({std::move(child), extents, focused});
                continue; // its children are the items: never walk them here
            }
        }
        if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) {
            const QString text = textOf(child.get());
            if (!text.isEmpty()) {
                out.entryTexts << text;
                out.entries.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(child.get())));
            }
        } else if (role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON ||
                   role == ATSPI_ROLE_LABEL) {
            const QString name = nameOf(child.get());
            if (!name.isEmpty()) {
                out.buttonNames << name;
                out.buttons.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(child.get())));
            }
        }
        scan(child.get(), out, deadline, depth + 1);
    }
}

// A location entry holds the folder as an absolute path or a file URL.
std::optional<QString> folderFromEntry(const QString& text) {
    const QString path = text.startsWith(u"file://") ? QUrl(text).toLocalFile() : text;
    if (QDir::isAbsolutePath(path) && QFileInfo(path).isDir()) return QDir::cleanPath(path);
    return std::nullopt;
}

std::optional<QString> folderFromEntries(const QStringList& texts, int* index = nullptr) {
    for (int i = 0; i < texts.size(); ++i) {
        if (std::optional<QString> folder = folderFromEntry(texts[i])) {
            if (index) *index = i;
            return folder;
        }
    }
    return std::nullopt;
}

// A path bar is a row of buttons from the root (or home) to the folder: follow the names while each
// is a subfolder of the previous one. The longest chain wins; `chain` gets the indices of its names.
// Some path bars (Nemo's) list their buttons from the folder back to the root, so the row is followed
// in both directions.
std::optional<QString> folderFromPathBar(const QStringList& names, QList<int>* chain = nullptr) {
    std::optional<QString> best;
    int bestSteps = 0;
    QList<int> bestChain;
    auto follow = [&](int first, int step) {
        QString current;
        QList<int> currentChain;
        int steps = 0;
        for (int i = first; i >= 0 && i < names.size(); i += step) {
            const QString& name = names[i];
            if (!current.isEmpty() && !name.contains(u'/') &&
                QFileInfo(QDir(current).filePath(name)).isDir()) {
                current = QDir(current).filePath(name);
                currentChain << i;
                ++steps;
            } else if (name == u"/") {
                current = QStringLiteral("/");
                currentChain = {i};
                steps = 0;
            } else if (name == u"Home" || name == QDir::home().dirName()) {
                current = QDir::homePath();
                currentChain = {i};
                steps = 1;
            } else if (!name.isEmpty() && !name.contains(u'/') && name != u"." && name != u".." &&
                       QFileInfo(QDir::root().filePath(name)).isDir()) {
                // A bar whose root button has no name starts at a folder of the root.
                current = QDir::root().filePath(name);
                currentChain = {i};
                steps = 1;
            } else {
                current.clear();
                currentChain.clear();
                steps = 0;
                continue;
            }
            if (steps > bestSteps) {
                best = current;
                bestSteps = steps;
                bestChain = currentChain;
            }
        }
    };
    follow(0, 1);
    follow(int(names.size()) - 1, -1);
    if (chain) *chain = bestChain;
    return best;
}

// Nautilus knows the locations of its windows and tells them on its own connection. Without the
// window's object path (no X server tells it on Wayland) the window is the one showing a folder of
// the frame's title, or the only one.
std::optional<QString> nautilusFolder(const QString& busName, const QString& objectPath,
                                      const QString& frameTitle) {
    if (busName.isEmpty()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName, QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.FileManager1") << QStringLiteral("OpenWindowsWithLocations");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, FileManagerSelectionAtspi::callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QDBusArgument argument =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    QMap<QString, QStringList> windows;
    argument >> windows;
    auto folderOf = [](const QStringList& locations) -> std::optional<QString> {
        for (const QString& location : locations) {
            const QUrl url(location);
            if (url.isLocalFile()) return QDir::cleanPath(url.toLocalFile());
        }
        return std::nullopt;
    };
    if (!objectPath.isEmpty()) return folderOf(windows.value(objectPath));
    if (windows.size() == 1) return folderOf(windows.first());
    std::optional<QString> titled;
    for (const QStringList& locations : std::as_const(windows)) {
        const std::optional<QString> folder = folderOf(locations);
        if (!folder || QFileInfo(*folder).fileName() != frameTitle) continue;
        if (titled) return std::nullopt; // two windows on folders of that name: no telling
        titled = folder;
    }
    return titled;
}

// The names an item shows (its own, its cells', its labels'), nearest first.
void itemNames(AtspiAccessible* item, QStringList& names, const QDeadlineTimer& deadline, int depth = 0) {
    if (depth > 6 || deadline.hasExpired()) return;
    const QString name = nameOf(item);
    if (!name.isEmpty() && !names.contains(name)) names << name;
    const int count = std::min(childCount(item), 16);
    for (int i = 0; i < count; ++i)
        if (Accessible child = childAt(item, i)) itemNames(child.get(), names, deadline, depth + 1);
}

} // namespace

// --- the worker thread ---

struct FileManagerSelectionAtspi::Worker {
    struct Job {
        Window window;
        QString gtkBusName;
        QString gtkObjectPath;
        Completion done;
        Completion first;
    };

    std::thread thread;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, false);
    FileManagerSelectionAtspi* owner; // outlives the worker
    std::atomic<bool> available = false;

    // Only the newest read waits: older ones are answered as stale by their callers anyway.
    std::mutex mutex;
    std::optional<Job> pending;
    bool jobScheduled = false;

    // Following (worker thread only).
    AtspiEventListener* listener = nullptr;
    // Where the keyboard focus goes, on the whole desktop (worker thread only).
    AtspiEventListener* focusListener = nullptr;
    QString followedBusName;

    explicit Worker(FileManagerSelectionAtspi* o) : owner(o) {
        std::mutex started;
        std::condition_variable ready;
        bool initialised = false;
        thread = std::thread([&] {
            g_main_context_push_thread_default(context);
            // libatspi cannot be initialised again after atspi_exit (its tables stay gone): it is set up
            // once per process and handed to each worker's main context in turn.
            static const int status = atspi_init();
            if (status == 0 || status == 1) {
                atspi_set_main_context(context);
                atspi_set_timeout(callTimeoutMs, 3000);
                available = true;
                watchFocus();
            }
            {
                std::lock_guard lock(started);
                initialised = true;
            }
            ready.notify_one();
            g_main_loop_run(loop);
            unregisterListener();
            stopWatchingFocus();
            g_main_context_pop_thread_default(context);
        });
        std::unique_lock lock(started);
        ready.wait(lock, [&] { return initialised; });
    }

    ~Worker() {
        run([this] { g_main_loop_quit(loop); });
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void run(std::function<void()> f) {
        auto* heap = new std::function<void()>(std::move(f));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void submit(Job job) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex);
            pending = std::move(job);
            schedule = !jobScheduled;
            jobScheduled = true;
        }
        if (schedule) run([this] { runPending(); });
    }

    void runPending() {
        std::optional<Job> job;
        {
            std::lock_guard lock(mutex);
            job.swap(pending);
            jobScheduled = false;
        }
        if (!job) return;
        // The first path on its way while the rest is read (a large selection, a slow file manager).
        std::function<void(const QString&)> early;
        if (job->first)
            early = [this, first = job->first](const QString& path) {
                Snapshot snapshot{{path}, std::nullopt, 1};
                QMetaObject::invokeMethod(
                    owner, [first, snapshot] { first(snapshot); }, Qt::QueuedConnection);
            };
        const Snapshot snapshot = readSelection(*job, early);
        // Queued to the owner: dropped if the owner is gone by then.
        QMetaObject::invokeMethod(
            owner, [done = std::move(job->done), snapshot] { done(snapshot); }, Qt::QueuedConnection);
    }

    Accessible application(qint64 pid) {
        Accessible desktop(atspi_get_desktop(0));
        if (!desktop) return {};
        const int count = childCount(desktop.get());
        for (int i = 0; i < count; ++i) {
            Accessible app = childAt(desktop.get(), i);
            if (!app) continue;
            GError* error = nullptr;
            const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
            clear(error);
            if (qint64(appPid) == pid) return app;
        }
        return {};
    }

    // What the last full look at a window found. Walking the frame is most of a read (hundreds of
    // calls; a second on a loaded machine), while the view and the place that shows the folder stay as
    // long as the window shows the same folder: the next reads of that window ask them directly, and
    // look again when the window, its title (a window is named after its folder or tab), the view or the
    // folder's place changed, or when the view answers with no file (worker thread only).
    struct Located {
        enum class FolderSource { bus, entry, pathBar };
        qint64 pid = 0;
        quint64 windowId = 0;
        Accessible frame;
        QString frameName;
        // Kept for the next read only when the frame said it is the active one.
        bool keep = false;
        Accessible view;
        bool viewShowing = false;
        FolderSource source = FolderSource::bus;
        Accessible entry;                // FolderSource::entry: its text is read again
        std::vector<Accessible> pathBar; // FolderSource::pathBar: the chain's names must read the same
        QStringList pathNames;
        QString pathFolder;
    };
    std::optional<Located> located;
    qint64 applicationPid = 0;
    Accessible cachedApplication;

    std::optional<QString> folderOf(const Job& job, const Located& at) {
        switch (at.source) {
        case Located::FolderSource::bus:
            return nautilusFolder(job.gtkBusName, job.gtkObjectPath, at.frameName);
        case Located::FolderSource::entry:
            return folderFromEntry(textOf(at.entry.get()));
        case Located::FolderSource::pathBar:
            for (size_t i = 0; i < at.pathBar.size(); ++i)
                if (nameOf(at.pathBar[i].get()) != at.pathNames.at(int(i))) return std::nullopt;
            return at.pathFolder;
        }
        return std::nullopt;
    }

    // The folder, when the window found last time is still the one to read and shows the same view.
    std::optional<QString> stillLocated(const Job& job, const Located& at) {
        if (at.pid != job.window.pid || at.windowId != job.window.id) return std::nullopt;
        // Without a window id (Wayland) the active frame tells the windows of one program apart.
        if (!at.windowId && !hasState(at.frame.get(), ATSPI_STATE_ACTIVE)) return std::nullopt;
        if (nameOf(at.frame.get()) != at.frameName) return std::nullopt;
        // A view that was replaced is gone from the tree (not every toolkit says "showing").
        if (hasState(at.view.get(), ATSPI_STATE_DEFUNCT) ||
            (at.viewShowing && !hasState(at.view.get(), ATSPI_STATE_SHOWING)))
            return std::nullopt;
        return folderOf(job, at);
    }

    std::optional<Located> locate(const Job& job, const QDeadlineTimer& deadline,
                                  std::optional<QString>& folder) {
        if (applicationPid != job.window.pid || !cachedApplication) {
            cachedApplication = application(job.window.pid);
            applicationPid = job.window.pid;
        }
        timing::mark("atspi-application");
        if (!cachedApplication) return std::nullopt;

        // The active frame of the application; its first frame when none says it is active.
        Located at;
        bool frameActive = false;
        at.pid = job.window.pid;
        at.windowId = job.window.id;
        const int frames = childCount(cachedApplication.get());
        for (int i = 0; i < frames && !deadline.hasExpired(); ++i) {
            Accessible child = childAt(cachedApplication.get(), i);
            if (!child) continue;
            const AtspiRole role = roleOf(child.get());
            if (role != ATSPI_ROLE_FRAME && role != ATSPI_ROLE_WINDOW) continue;
            const bool active = hasState(child.get(), ATSPI_STATE_ACTIVE);
            if (!at.frame || active) at.frame = std::move(child);
            if (active) {
                frameActive = true;
                break;
            }
        }
        if (!at.frame) {
            // An application that went away and came back under the same process id is asked afresh.
            cachedApplication.reset();
            return std::nullopt;
        }
        at.keep = frameActive;
        at.frameName = nameOf(at.frame.get());
        timing::mark("atspi-frame");

        FrameScan found;
        scan(at.frame.get(), found, deadline);
        timing::mark("atspi-scan", QString::number(found.views.size()));
        if (found.views.empty()) return std::nullopt;

        // Hidden tabs keep their views in the tree: the view under the frame's centre, or the one with
        // the keyboard, is the one the user looks at.
        const QRect frameExtents = extentsOf(at.frame.get());
        const QPoint centre = frameExtents.center();
        auto score = [&](const FrameScan::View& v) {
            return (v.extents.contains(centre) ? 4 : 0) + (v.focused ? 2 : 0);
        };
        FrameScan::View* view = &found.views.front();
        for (FrameScan::View& v : found.views) {
            const qint64 area = qint64(v.extents.width()) * v.extents.height();
            const qint64 bestArea = qint64(view->extents.width()) * view->extents.height();
            if (score(v) > score(*view) || (score(v) == score(*view) && area > bestArea)) view = &v;
        }
        at.view = std::move(view->accessible);
        at.viewShowing = hasState(at.view.get(), ATSPI_STATE_SHOWING);

        folder = nautilusFolder(job.gtkBusName, job.gtkObjectPath, at.frameName);
        int entry = -1;
        QList<int> chain;
        if (!folder) {
            folder = folderFromEntries(found.entryTexts, &entry);
            if (folder) {
                at.source = Located::FolderSource::entry;
                at.entry = std::move(found.entries.at(size_t(entry)));
            }
        }
        if (!folder) {
            folder = folderFromPathBar(found.buttonNames, &chain);
            if (folder) {
                at.source = Located::FolderSource::pathBar;
                at.pathFolder = *folder;
                for (int i : std::as_const(chain)) {
                    at.pathNames << found.buttonNames.at(i);
                    at.pathBar.push_back(std::move(found.buttons.at(size_t(i))));
                }
            }
        }
        return at;
    }

    Snapshot readSelection(const Job& job, std::function<void(const QString&)>& early) {
        if (!available) return Snapshot{{}, Failure::notAuthorized, 0};
        const QDeadlineTimer deadline(readBudgetMs);
        // A busy file manager (a loaded machine) lets a call time out now and then: nothing found
        // after a failed call is asked once more from the start while the budget lasts.
        for (int attempt = 0;; ++attempt) {
            failedCalls = 0;
            Snapshot snapshot = readSelection(job, deadline, early);
            if (!snapshot.paths.isEmpty() || failedCalls == 0 || attempt == 1 ||
                deadline.remainingTime() < callTimeoutMs)
                return snapshot;
            located.reset();
            timing::mark("atspi-again");
        }
    }

    Snapshot readSelection(const Job& job, const QDeadlineTimer& deadline,
                           std::function<void(const QString&)>& early) {
        Snapshot snapshot;
        snapshot.failure = Failure::nothingSelected;
        timing::mark("atspi-read");
        if (located) {
            QElapsedTimer asked;
            asked.start();
            std::optional<QString> folder = stillLocated(job, *located);
            // A call that timed out says nothing about the window (a busy file manager): asking again
            // costs less than walking the frame of a file manager that is still busy.
            if (!folder && asked.elapsed() >= callTimeoutMs && deadline.remainingTime() > 2 * callTimeoutMs)
                folder = stillLocated(job, *located);
            timing::mark("atspi-cached", folder.value_or(QString()));
            if (folder) {
                const int failedBefore = failedCalls;
                const int items = readItems(located->view.get(), *folder, snapshot, deadline, early);
                if (!snapshot.paths.isEmpty()) return snapshot;
                // Nothing selected, told by a view that answered every call, is so (a click passes
                // through it); a call that failed, or items without a file, may be a view that was
                // replaced behind the same window and title.
                if (items == 0 && failedCalls == failedBefore) return snapshot;
                snapshot = Snapshot{{}, Failure::nothingSelected, 0};
            }
            located.reset();
        }
        std::optional<QString> folder;
        located = locate(job, deadline, folder);
        if (!located) return snapshot;
        if (!folder) {
            located.reset();
            return snapshot;
        }
        timing::mark("atspi-folder", *folder);
        readItems(located->view.get(), *folder, snapshot, deadline, early);
        if (!located->keep) located.reset();
        return snapshot;
    }

    // The selected items of `view` in `folder`, through the Selection interface or else by their
    // selected state; how many items were selected (files or not).
    // `early` (once, then it is emptied) gets the first path when many items follow. A few more take
    // milliseconds, and the panel is better shown with its whole browse list (an arrow key pressed at
    // once would otherwise find nothing to step to).
    static constexpr size_t earlyAfterItems = 8;
    int readItems(AtspiAccessible* view, const QString& folder, Snapshot& snapshot,
                  const QDeadlineTimer& deadline, std::function<void(const QString&)>& early) {
        std::vector<Accessible> items;
        if (AtspiSelection* selection = atspi_accessible_get_selection_iface(view)) {
            GError* error = nullptr;
            const int n = atspi_selection_get_n_selected_children(selection, &error);
            clear(error);
            snapshot.selectedCount = std::max(0, n);
            for (int i = 0; i < n && !deadline.hasExpired(); ++i) {
                Accessible item(atspi_selection_get_selected_child(selection, i, &error));
                clear(error);
                if (item) items.push_back(std::move(item));
            }
            g_object_unref(selection);
        }
        if (items.empty()) {
            const int count = std::min(childCount(view), 5000);
            for (int i = 0; i < count && !deadline.hasExpired(); ++i) {
                Accessible child = childAt(view, i);
                if (child && hasState(child.get(), ATSPI_STATE_SELECTED)) items.push_back(std::move(child));
            }
            snapshot.selectedCount = int(items.size());
        }
        timing::mark("atspi-selected", QString::number(items.size()));

        // An item shows its file name somewhere among its names (a list row also shows size, type and
        // date); the one that names a file in the folder is it.
        const QDir dir(folder);
        for (const Accessible& item : items) {
            QStringList names;
            itemNames(item.get(), names, deadline);
            for (const QString& name : std::as_const(names)) {
                if (name.contains(u'/') || name == u"." || name == u"..") continue;
                const QString path = dir.filePath(name);
                if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                    if (!snapshot.paths.contains(path)) snapshot.paths << path;
                    if (early && items.size() > earlyAfterItems && &item != &items.back()) {
                        timing::mark("atspi-first", path);
                        std::exchange(early, nullptr)(path);
                    }
                    break;
                }
            }
        }
        // With every selected child in hand, the paths are the selection (a tree table may count each
        // selected cell of a row); with fewer, the file manager hid some and the count says how many.
        if (int(items.size()) >= snapshot.selectedCount)
            snapshot.selectedCount = int(snapshot.paths.size());
        else
            snapshot.selectedCount = std::max(snapshot.selectedCount, int(snapshot.paths.size()));
        if (!snapshot.paths.isEmpty()) snapshot.failure.reset();
        timing::mark("atspi-names", snapshot.paths.join(u'|'));
        return int(items.size());
    }

    // --- the keyboard focus ---

    static bool isTextEntry(AtspiAccessible* a) {
        switch (roleOf(a)) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_EDITBAR:
            return true;
        default:
            // A text view, a document or a combo box the user types into says so by its state.
            return hasState(a, ATSPI_STATE_EDITABLE);
        }
    }

    static void onFocus(AtspiEvent* event, void* data) {
        auto* self = static_cast<Worker*>(data);
        if (event->detail1 == 1 && event->source) {
            const bool textEntry = isTextEntry(event->source);
            GError* error = nullptr;
            const qint64 pid = atspi_accessible_get_process_id(event->source, &error);
            clear(error);
            FileManagerSelectionAtspi* owner = self->owner;
            QMetaObject::invokeMethod(
                owner, [owner, pid, textEntry] { Q_EMIT owner->keyboardFocusChanged(pid, textEntry); },
                Qt::QueuedConnection);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void watchFocus() {
        focusListener = atspi_event_listener_new(&Worker::onFocus, this, nullptr);
        GError* error = nullptr;
        atspi_event_listener_register(focusListener, "object:state-changed:focused", &error);
        clear(error);
    }

    void stopWatchingFocus() {
        if (!focusListener) return;
        GError* error = nullptr;
        atspi_event_listener_deregister(focusListener, "object:state-changed:focused", &error);
        clear(error);
        g_object_unref(focusListener);
        focusListener = nullptr;
    }

    // --- following ---

    static void onEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<Worker*>(data);
        const char* busName = nullptr;
        if (event->source && event->source->parent.app) busName = event->source->parent.app->bus_name;
        const bool ours = busName && QString::fromUtf8(busName) == self->followedBusName;
        if (ours) timing::mark("atspi-event", QString::fromUtf8(event->type));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        if (!ours) return;
        QMetaObject::invokeMethod(&self->owner->coalesce_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }

    // The listener stays registered from the first follow on, and following another window or none
    // only changes whose events count: an application learns that somebody listens a moment after the
    // registration, and what changes in that moment (the click that brought the file manager back from
    // the panel) would be sent to nobody, leaving the panel on the old file.
    void startListening(qint64 pid) {
        followedBusName.clear();
        if (!available) return;
        Accessible app = application(pid);
        if (!app || !app->parent.app || !app->parent.app->bus_name) return;
        followedBusName = QString::fromUtf8(app->parent.app->bus_name);
        if (!listener) {
            listener = atspi_event_listener_new(&Worker::onEvent, this, nullptr);
            for (const char* type : followedEvents) {
                GError* error = nullptr;
                atspi_event_listener_register(listener, type, &error);
                clear(error);
            }
        }
        // What changed before now sent its events while nobody followed: one read now covers it.
        QMetaObject::invokeMethod(&owner->coalesce_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }

    void stopListening() { followedBusName.clear(); }

    void unregisterListener() {
        if (!listener) return;
        for (const char* type : followedEvents) {
            GError* error = nullptr;
            atspi_event_listener_deregister(listener, type, &error);
            clear(error);
        }
        g_object_unref(listener);
        listener = nullptr;
        followedBusName.clear();
    }

    static constexpr const char* followedEvents[] = {
        "object:selection-changed", "object:state-changed:selected", "object:state-changed:focused"};
};

namespace {

// A text property of an X window, read on the application's connection.
QString windowTextProperty(quint64 window, const char* name) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window) return {};
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
    if (!atom) return {};
    const xcb_atom_t property = atom->atom;
    free(atom);
    if (property == XCB_ATOM_NONE) return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    if (!reply) return {};
    const QString text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply));
    free(reply);
    return text;
}

} // namespace

FileManagerSelectionAtspi::FileManagerSelectionAtspi(QObject* parent)
    : FileManagerSelection(parent), worker_(std::make_unique<Worker>(this)) {
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(coalesceMs);
    connect(&coalesce_, &QTimer::timeout, this, &FileManagerSelection::selectionChanged);
}

FileManagerSelectionAtspi::~FileManagerSelectionAtspi() {
    worker_.reset();
}

void FileManagerSelectionAtspi::read(const Window& window, Completion done) {
    readProgressively(window, {}, std::move(done));
}

void FileManagerSelectionAtspi::readProgressively(const Window& window, Completion first, Completion done) {
    Worker::Job job{window, windowTextProperty(window.id, "_GTK_UNIQUE_BUS_NAME"),
                    windowTextProperty(window.id, "_GTK_WINDOW_OBJECT_PATH"), std::move(done),
                    std::move(first)};
    // No X window to ask (Wayland): Nautilus answers under its application id.
    if (job.gtkBusName.isEmpty() &&
        window.windowClass.compare(u"org.gnome.Nautilus", Qt::CaseInsensitive) == 0)
        job.gtkBusName = QStringLiteral("org.gnome.Nautilus");
    worker_->submit(std::move(job));
}

void FileManagerSelectionAtspi::follow(const std::optional<Window>& window) {
    Worker* worker = worker_.get();
    if (window) {
        const qint64 pid = window->pid;
        worker->run([worker, pid] { worker->startListening(pid); });
    } else {
        coalesce_.stop();
        worker->run([worker] { worker->stopListening(); });
    }
}

} // namespace auralens

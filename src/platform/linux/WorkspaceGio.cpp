#include "platform/linux/WorkspaceGio.h"

#include "platform/WindowActivation.h"

#include <QFile>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace auralens {

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter>;

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QStringList iconNames(GIcon* icon) {
    QStringList names;
    if (!icon) return names;
    if (G_IS_THEMED_ICON(icon)) {
        for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name)
            names.append(QString::fromUtf8(*name));
    } else if (G_IS_FILE_ICON(icon)) {
        if (GFile* file = g_file_icon_get_file(G_FILE_ICON(icon))) {
            gchar* path = g_file_get_path(file);
            if (path) names.append(QString::fromUtf8(path));
            g_free(path);
        }
    }
    return names;
}

ApplicationInfo describe(GAppInfo* app) {
    return {fromUtf8(g_app_info_get_id(app)), fromUtf8(g_app_info_get_display_name(app)),
            iconNames(g_app_info_get_icon(app))};
}

// The content type of a file: from its contents where GIO can read them (a file named .mp3 that holds
// a text is a text), from its name otherwise.
QString contentType(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    GPtr<GFile> gfile(g_file_new_for_path(path.constData()));
    GPtr<GFileInfo> info(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (info) {
        if (const char* type = g_file_info_get_content_type(info.get())) return QString::fromUtf8(type);
    }
    gchar* guessed = g_content_type_guess(path.constData(), nullptr, 0, nullptr);
    QString type = fromUtf8(guessed);
    g_free(guessed);
    return type;
}

bool launch(GAppInfo* app, const QStringList& files) {
    GList* uris = nullptr;
    for (const QString& file : files) {
        GPtr<GFile> gfile(g_file_new_for_path(QFile::encodeName(file).constData()));
        uris = g_list_append(uris, g_file_get_uri(gfile.get()));
    }
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_uris(app, uris, nullptr, &error);
    g_list_free_full(uris, g_free);
    if (error) g_error_free(error);
    return ok;
}

} // namespace

WorkspaceGio::WorkspaceGio(WindowActivation* windows) : windows_(windows) {}

const QStringList& WorkspaceGio::fileManagerClasses() {
    static const QStringList classes{QStringLiteral("nautilus"), QStringLiteral("org.gnome.nautilus"),
                                     QStringLiteral("nemo"),     QStringLiteral("caja"),
                                     QStringLiteral("thunar"),   QStringLiteral("dolphin"),
                                     QStringLiteral("pcmanfm"),  QStringLiteral("pcmanfm-qt")};
    return classes;
}

std::optional<QString> WorkspaceGio::applicationLocation(const QString& bundleIdentifier) {
    QString id = bundleIdentifier;
    id.remove(QLatin1Char(' '));
    if (id.isEmpty()) return std::nullopt;
    const QByteArray desktopId = (id + QStringLiteral(".desktop")).toUtf8();
    GPtr<GDesktopAppInfo> app(g_desktop_app_info_new(desktopId.constData()));
    if (!app) return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(app.get());
    if (!file) return std::nullopt;
    return QString::fromUtf8(file);
}

void WorkspaceGio::open(const QStringList& files, const QString& applicationLocation) {
    GPtr<GDesktopAppInfo> app(
        g_desktop_app_info_new_from_filename(QFile::encodeName(applicationLocation).constData()));
    if (app) launch(G_APP_INFO(app.get()), files);
}

void WorkspaceGio::open(const QUrl& url) {
    const QByteArray uri = url.toEncoded();
    g_app_info_launch_default_for_uri(uri.constData(), nullptr, nullptr);
}

void WorkspaceGio::activateFileManager() {
    if (!windows_) return;
    const QList<WindowActivation::WindowId> stack = windows_->stackingOrder();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if (fileManagerClasses().contains(windows_->windowClass(*it).toLower()) ||
            fileManagerClasses().contains(windows_->windowInstance(*it).toLower())) {
            windows_->activate(*it);
            return;
        }
    }
}

std::optional<ApplicationInfo> WorkspaceGio::defaultApplication(const QString& file) {
    const QByteArray type = contentType(file).toUtf8();
    if (type.isEmpty()) return std::nullopt;
    GPtr<GAppInfo> app(g_app_info_get_default_for_type(type.constData(), FALSE));
    if (!app) return std::nullopt;
    return describe(app.get());
}

QList<ApplicationInfo> WorkspaceGio::applications(const QString& file) {
    QList<ApplicationInfo> result;
    const QByteArray type = contentType(file).toUtf8();
    if (type.isEmpty()) return result;
    GList* apps = g_app_info_get_all_for_type(type.constData());
    for (GList* it = apps; it; it = it->next)
        result.append(describe(G_APP_INFO(it->data)));
    g_list_free_full(apps, g_object_unref);
    return result;
}

bool WorkspaceGio::openWith(const QString& file, const QString& applicationId) {
    GPtr<GDesktopAppInfo> app(g_desktop_app_info_new(applicationId.toUtf8().constData()));
    if (!app) return false;
    return launch(G_APP_INFO(app.get()), {file});
}

QStringList WorkspaceGio::fileIconNames(const QString& file) {
    const QByteArray type = contentType(file).toUtf8();
    if (type.isEmpty()) return {};
    GPtr<GIcon> icon(g_content_type_get_icon(type.constData()));
    return iconNames(icon.get());
}

} // namespace auralens

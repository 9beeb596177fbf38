#include "platform/linux/ShareLinux.h"

#include "support/Localizer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace auralens {

namespace {

// Starts a desktop tool without waiting for it (a mail program started by xdg-email may keep it
// running for as long as the mail is open) and reports a tool that is missing or ends with an error.
// The arguments go to the program directly, never through a shell.
void runTool(const QString& program, const QStringList& arguments,
             std::function<void(const QString&)> failed) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto reported = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::errorOccurred, process, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || *reported) return;
        *reported = true;
        failed(Localizer::ui().format(L10N("%@ isn't installed (it comes with xdg-utils)."), {program}));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [=](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (*reported || (status == QProcess::NormalExit && code == 0)) return;
        *reported = true;
        // The tool's own last words say most; the status is the fallback.
        const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        failed(said.isEmpty()
                   ? Localizer::ui().format(L10N("%@ ended with status %lld."),
                                            {program, qint64(status == QProcess::NormalExit ? code : -1)})
                   : said.section(QLatin1Char('\n'), -1));
    });
    process->start(program, arguments);
}

} // namespace

void ShareLinux::copyFile(const QString& file) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    auto* data = new QMimeData;
    data->setUrls({url});
    // GTK file managers paste only what comes with this target; "copy" (not "cut") leaves the
    // original where it is.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    data->setText(url.toLocalFile());
    QGuiApplication::clipboard()->setMimeData(data);
}

void ShareLinux::sendByEmail(const QString& file, Failed failed) {
    // An absolute path always starts with "/", so a file named like an option cannot become one.
    const QString path = QFileInfo(file).absoluteFilePath();
    runTool(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path}, [failed](const QString& detail) {
        failed(Localizer::ui().format(L10N("No mail program could be started: %@"), {detail}));
    });
}

void ShareLinux::showInFolder(const QString& file, Failed failed) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    // Without a file manager on the bus the folder is opened by its default handler.
    auto openFolder = [folder, failed] {
        runTool(QStringLiteral("xdg-open"), {folder}, [failed](const QString& detail) {
            failed(Localizer::ui().format(
                L10N("No file manager answered, and the folder could not be opened: %@"), {detail}));
        });
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openFolder();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded())}
         << QString();
    // Not waited for: a file manager that is slow to start must not freeze the panel.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         if (answered->isError()) openFolder();
                     });
}

} // namespace auralens

#include "platform/linux/ShareLinux.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

namespace auralens {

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

bool ShareLinux::sendByEmail(const QString& file) {
    // An absolute path always starts with "/", so a file named like an option cannot become one; the
    // arguments go to the program directly, never through a shell.
    const QString path = QFileInfo(file).absoluteFilePath();
    return QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path});
}

bool ShareLinux::showInFolder(const QString& file) {
    const QFileInfo info(file);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded())}
         << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace auralens

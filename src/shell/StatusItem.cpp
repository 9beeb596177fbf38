#include "shell/StatusItem.h"

#include "shell/MenuBarIcon.h"
#include "support/Localizer.h"

#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace auralens {

StatusItem::StatusItem(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()) {
    const Localizer& l = Localizer::ui();
    menu_->addAction(l.text(L10N("About Auralens")), this, &StatusItem::aboutRequested);
    menu_->addAction(l.text(L10N("Check for Updates…")), this, &StatusItem::checkForUpdatesRequested);
    QAction* settings = menu_->addAction(l.text(L10N("Settings…")), this, &StatusItem::settingsRequested);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(l.text(L10N("Quit Auralens")), this, &StatusItem::quitRequested);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    tray_->setIcon(MenuBarIcon::icon());
    tray_->setToolTip(QStringLiteral("Auralens"));
    tray_->setContextMenu(menu_.get());
    // A left click opens the same menu: the item has nothing else to do.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    tray_->show();
}

StatusItem::~StatusItem() {
    tray_->hide();
}

void StatusItem::notify(const QString& message) {
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        tray_->showMessage(QStringLiteral("Auralens"), message, QSystemTrayIcon::Information, 8000);
}

} // namespace auralens

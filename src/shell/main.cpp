// The desktop application. For now it opens the panel on the files given on its command line, as a
// list to step through; Escape (while the panel has the keyboard) or the close button quits.
#include "extras/TonewrightApp.h"
#include "panel/FileInfoModel.h"
#include "platform/AlertPresenter.h"
#include "platform/FileClone.h"
#include "ui/panel/InfoPanel.h"

#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/FileCloneLinux.h"
#include "platform/linux/NowPlayingMpris.h"
#include "platform/linux/ShareLinux.h"
#include "platform/linux/WindowActivationX11.h"
#include "platform/linux/WorkspaceGio.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {

// Alerts of the companion hand-off (the download offer), as plain modal message boxes.
class MessageBoxAlerts : public auralens::AlertPresenter {
public:
    int run(const auralens::Alert& alert) override {
        QMessageBox box;
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        QList<QAbstractButton*> buttons;
        for (qsizetype i = 0; i < alert.buttons.size(); ++i)
            buttons.append(box.addButton(alert.buttons.at(i),
                                         i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        box.exec();
        return int(buttons.indexOf(box.clickedButton()));
    }
};

} // namespace

int main(int argc, char** argv) {
    // Window placement and activation need X11: under Wayland the panel runs through XWayland.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tonewright"));
    QApplication::setApplicationName(QStringLiteral("Auralens"));
    QApplication::setApplicationDisplayName(QStringLiteral("Auralens"));
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        files.append(QFileInfo(argument).absoluteFilePath());
    if (files.isEmpty()) {
        std::fputs("usage: auralens FILE…\n", stderr);
        return 2;
    }

    using namespace auralens;
    ui::PanelServices services;
#ifdef AURALENS_PLATFORM_LINUX
    FileClone::install(std::make_shared<FileCloneLinux>());
    WindowActivationX11 activation;
    WorkspaceGio workspace(&activation);
    ShareLinux share;
    services.activation = activation.isConnected() ? &activation : nullptr;
    services.workspace = &workspace;
    services.share = &share;
    MessageBoxAlerts handOffAlerts;
    setHandOffServices(&workspace, &handOffAlerts);
#endif

    ui::InfoPanel panel(services);
    FileInfoModel& model = panel.model();
#ifdef AURALENS_PLATFORM_LINUX
    // The desktop's media controls and media keys follow the panel's player (MPRIS on the session
    // bus); without a bus the bridge stays silent.
    auto mpris = std::make_shared<NowPlayingMpris>();
    if (mpris->isRegistered()) model.setNowPlayingCenter(mpris);
#endif
    int index = 0;
    auto showAt = [&](int position) {
        index = position;
        model.setBrowsePosition(index, int(files.size()));
        panel.show(files.at(index));
    };
    model.requestStep = [&](int step) {
        const int next = index + step;
        if (next >= 0 && next < files.size()) showAt(next);
    };
    model.requestClose = [&] {
        panel.orderOut();
        QApplication::quit();
    };
    model.requestHandOff = [&](const TonewrightApp& companion) {
        QStringList handed{files.at(index)};
        for (qsizetype i = 0; i < files.size(); ++i)
            if (i != index) handed.append(files.at(i));
        panel.orderOut();
        companion.handOff(handed);
        QApplication::quit();
    };
    model.didRename = [&](const QString& from, const QString& to) {
        for (QString& file : files)
            if (file == from) file = to;
        panel.updateTitle(to);
    };
    // A write in progress finishes before the process ends.
    QObject::connect(&app, &QApplication::aboutToQuit, &model, [&model] { model.finishWrites(); });

    showAt(0);
    return QApplication::exec();
}

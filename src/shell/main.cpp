// The desktop application: one running copy per user in the tray. `auralens FILE…` opens the panel on
// the files (in the running copy when there is one); the shortcut opens it on the file manager's
// selection.
#include "analytics/Analytics.h"
#include "extras/TonewrightApp.h"
#include "panel/FileInfoModel.h"
#include "platform/AlertPresenter.h"
#include "platform/BundleSwap.h"
#include "platform/FileClone.h"
#include "platform/PushedFileManagerSelection.h"
#include "platform/SingleInstance.h"
#include "playback/engine/AudioSinkOutput.h"
#include "settings/AppSettings.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLine.h"
#include "shell/InfoPanelHost.h"
#include "support/BoundedCall.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "tagging/TagBackup.h"
#include "ui/about/AboutPanel.h"
#include "ui/common/MessageBoxAlerts.h"
#include "ui/common/QtTranslations.h"
#include "ui/panel/InfoPanel.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/updates/UpdateWindow.h"
#include "updates/AppMover.h"
#include "updates/UpdateInstaller.h"
#include "updates/Updater.h"

#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/ActiveWindowMonitorAtspi.h"
#include "platform/linux/ActiveWindowMonitorX11.h"
#include "platform/linux/DesktopShortcutLinux.h"
#include "platform/linux/FileCloneLinux.h"
#include "platform/linux/FileManagerIntegrationLinux.h"
#include "platform/linux/FileManagerSelectionAtspi.h"
#include "platform/linux/HotKeyServicePortal.h"
#include "platform/linux/HotKeyServiceX11.h"
#include "platform/linux/LoginItemXdg.h"
#include "platform/linux/NowPlayingMpris.h"
#include "platform/linux/PeerCredentialsLinux.h"
#include "platform/linux/QuitSignalsLinux.h"
#include "platform/linux/RuntimeFolderLinux.h"
#include "platform/linux/ShareLinux.h"
#include "platform/linux/UpdatePlatformLinux.h"
#include "platform/linux/WindowActivationX11.h"
#include "platform/linux/WorkspaceGio.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

// Read by jemalloc when the program is linked against it (unused otherwise): one arena for every
// thread. The application's dozen threads each took an arena of their own: 6 MB more resident
// memory with a panel shown than glibc's allocator, 1 MB with one arena.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:1";
}

using namespace auralens;

#ifdef AURALENS_PLATFORM_LINUX
// `auralens --install-file-manager-integration` / `--uninstall-…`: no display and no running copy needed.
std::optional<int> runIntegrationCommand(int argc, char** argv) {
    if (argc != 2) return std::nullopt;
    const QByteArray option(argv[1]);
    const bool install = option == "--install-file-manager-integration";
    if (!install && option != "--uninstall-file-manager-integration") return std::nullopt;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tonewright"));
    QCoreApplication::setApplicationName(QStringLiteral("Auralens"));
    const FileManagerIntegrationLinux integration(
        FileManagerIntegrationLinux::Environment::standard(AppSettings::shared().audioExtensions()));
    const FileManagerIntegrationLinux::Report report =
        install ? integration.install() : integration.uninstall();
    for (const QString& line : report.lines)
        std::fprintf(report.ok ? stdout : stderr, "%s\n", qPrintable(line));
    return report.ok ? 0 : 1;
}
#endif

int main(int argc, char** argv) {
#ifdef AURALENS_PLATFORM_LINUX
    if (const std::optional<int> status = runIntegrationCommand(argc, argv)) return *status;
#endif
    // The arguments are read before the display is opened: a refused option needs none.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const CommandLine command = CommandLine::parse(arguments, QDir::currentPath());
    if (command.action == CommandLine::Action::help) {
        std::fputs(qPrintable(CommandLine::usage()), stdout);
        return 0;
    }
    if (command.action == CommandLine::Action::refuse) {
        std::fprintf(stderr, "auralens: %s\n", qPrintable(command.error));
        return 2;
    }
    // Natively on Wayland and on X11 alike (on X11 key grabs and window placement need the xcb platform
    // even where a Wayland compositor is reachable too).
    const QByteArray platform = CommandLine::platformFor(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tonewright"));
    QApplication::setApplicationName(QStringLiteral("Auralens"));
    // No display name of its own (it falls back to the application name): the toolkit would append it to
    // every window title ("Auralens Settings — Auralens").
    QApplication::setDesktopFileName(QStringLiteral("com.tonewright.Auralens"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList& files = command.files;

    // A copy already running takes the request; this one ends. The socket lives in a folder of the user's
    // own, and each end checks that the other runs as the same user.
    QString error;
    std::optional<QString> runtimeFolder;
#ifdef AURALENS_PLATFORM_LINUX
    runtimeFolder = privateRuntimeFolderLinux(&error);
#endif
    if (!runtimeFolder) {
        std::fprintf(stderr, "auralens: %s\n", qPrintable(error));
        return 1;
    }
    SingleInstance instance(QDir(*runtimeFolder).filePath(QLatin1String(SingleInstance::socketName)),
                            Links::buildNumber().toInt());
#ifdef AURALENS_PLATFORM_LINUX
    instance.setPeerProcess(&peerProcessLinux);
    instance.setRunsNewerBuild(&runsNewerBuildLinux);
#endif
    const SingleInstance::Command request = command.action == CommandLine::Action::showSelection
                                                ? SingleInstance::Command::showSelection
                                            : files.isEmpty() ? SingleInstance::Command::reopen
                                                              : SingleInstance::Command::open;
    switch (instance.start(request, files, &error)) {
    case SingleInstance::Outcome::handedOff:
        return 0;
    case SingleInstance::Outcome::failed:
        std::fprintf(stderr, "auralens: %s\n", qPrintable(error));
        return 1;
    case SingleInstance::Outcome::primary:
        break;
    }

    // The file dialogs and standard buttons speak the language of our own texts.
    ui::installQtTranslations(Localizer::ui().locale());

    // Before anything reads the settings: the model's constructor does.
    AppSettings::migrateLegacyDefaults();

    ui::MessageBoxAlerts alerts;
    ui::PanelServices services;
    // The one place that opens the system's audio device; everything below plays through what it is given.
    services.audioOutput = [] { return std::make_unique<AudioSinkOutput>(); };
#ifdef AURALENS_PLATFORM_LINUX
    // Logging out or Ctrl+C quits the normal way, so a tag write in progress still finishes.
    QuitSignalsLinux quitSignals([](int) { QApplication::quit(); });
    FileClone::install(std::make_shared<FileCloneLinux>());
    // Unpacking, signature checks and administrator rights for updates and the move.
    installUpdatePlatformLinux();
    WindowActivationX11 activation;
    WorkspaceGio workspace(&activation);
    ShareLinux share;
    // No X server to ask (a Wayland session): the accessibility bus says which window is active, and
    // the panel takes the keyboard when it opens since no key can be taken from the others.
    const bool x11 = activation.isConnected();
    services.activation = x11 ? &activation : nullptr;
    services.takesKeyboardWhenOpened = !x11;
    services.workspace = &workspace;
    services.share = &share;
    setHandOffServices(&workspace, &alerts);
#endif
    ui::InfoPanel panel(services);
    InfoPanelHost host(panel);
#ifdef AURALENS_PLATFORM_LINUX
    // The desktop's media controls follow the panel's player (MPRIS); without a bus it stays silent.
    auto mpris = std::make_shared<NowPlayingMpris>();
    if (mpris->isRegistered()) panel.model().setNowPlayingCenter(mpris);

    // The shortcut: a key grab on X11; on Wayland the desktop portal's global shortcuts where offered,
    // else the desktop's own key binding running `auralens --show-selection`. The panel's keys are
    // grabbed on X11 only; on Wayland the panel has the keyboard while it shows.
    HotKeyServiceX11 x11HotKeys;
    std::unique_ptr<HotKeyServicePortal> portalHotKeys;
    if (!x11) portalHotKeys = std::make_unique<HotKeyServicePortal>();
    NoHotKeyService noHotKeys;
    HotKeyService* chosenHotKeys = &noHotKeys;
    if (x11HotKeys.isAvailable())
        chosenHotKeys = &x11HotKeys;
    else if (portalHotKeys && portalHotKeys->isAvailable())
        chosenHotKeys = portalHotKeys.get();
    HotKeyService& hotKeys = *chosenHotKeys;
    if (!hotKeys.isAvailable())
        std::fputs("auralens: the desktop offers no global shortcut to applications: bind `auralens "
                   "--show-selection` to a key in its keyboard settings\n",
                   stderr);
    FileManagerSelectionAtspi accessibleSelection;
    // A file manager's extension pushes its selection over the single-instance channel; it is preferred
    // where the accessibility bus sees only part of it.
    PushedFileManagerSelection selection(accessibleSelection);
    QObject::connect(&instance, &SingleInstance::selectionPushed, &selection,
                     &PushedFileManagerSelection::push);
    ActiveWindowMonitorX11 x11Monitor;
    std::unique_ptr<ActiveWindowMonitorAtspi> accessibleWindows;
    if (!x11) accessibleWindows = std::make_unique<ActiveWindowMonitorAtspi>();
    ActiveWindowMonitor& monitor = x11 ? static_cast<ActiveWindowMonitor&>(x11Monitor) : *accessibleWindows;
    WindowActivation& windows = x11 ? static_cast<WindowActivation&>(activation) : *accessibleWindows;
    LoginItemXdg loginItem(QCoreApplication::applicationFilePath());

    Updater& updater = Updater::shared();
    updater.setAlertPresenter(&alerts);
    ui::UpdateWindow updateWindow(
        workspace, [] { return UpdateInstaller::Environment::standard(); }, Localizer::ui());
    updater.setUpdateWindowOpener(&updateWindow);

    ui::SettingsEnvironment settingsEnvironment;
    settingsEnvironment.settings = &AppSettings::shared();
    settingsEnvironment.updater = &updater;
    settingsEnvironment.analytics = &Analytics::shared();
    settingsEnvironment.loginItem = &loginItem;
    settingsEnvironment.activation = services.activation;
    settingsEnvironment.localizer = &Localizer::ui();
    // The settings window says where the desktop has the key (on X11 the application takes it itself).
    DesktopShortcutLinux desktopShortcut(hotKeys.isAvailable() ? DesktopShortcut::Kind::desktopService
                                                               : DesktopShortcut::Kind::desktopBinding,
                                         QCoreApplication::applicationFilePath(), portalHotKeys.get());
    if (!x11) settingsEnvironment.desktopShortcut = &desktopShortcut;
    ui::SettingsWindowController settingsWindow(settingsEnvironment);

    ui::AboutEnvironment aboutEnvironment;
    aboutEnvironment.localizer = &Localizer::ui();
    aboutEnvironment.activation = services.activation;
    ui::AboutPanel::setEnvironment(aboutEnvironment);

    AppDelegate::Hooks hooks;
    hooks.moveToApplicationsIfNeeded = [&] {
        return AppMover::moveToApplicationsIfNeeded(
            AppMover::Environment::standard(UserDefaults::standard(), alerts));
    };
    hooks.recoverInterruptedWrites = [] {
        for (const TagBackup::Leftover& leftover : TagBackup::recoverLeftovers()) {
            const QString line = TagBackup::describe(leftover, Localizer::ui());
            if (!line.isEmpty()) std::fprintf(stderr, "auralens: %s\n", qPrintable(line));
        }
        // An update or move cut short beside the bundle is finished or undone.
        const QString bundle = AppMover::originalBundleURL();
        if (const auto swap = BundleSwap::current(); swap && !bundle.isEmpty())
            for (const QString& line : swap->recover(QFileInfo(bundle).absolutePath()))
                std::fprintf(stderr, "auralens: %s\n", qPrintable(line));
    };
    hooks.checkForUpdatesInBackgroundIfDue = [&] { updater.checkInBackgroundIfDue(); };
    hooks.checkForUpdates = [&] { updater.check(true); };
    hooks.trackLaunch = [] { Analytics::shared().trackLaunch(); };
    hooks.trackPanelOpen = [] { Analytics::shared().trackPanelOpen(); };
    hooks.showSettingsWindow = [&] { settingsWindow.show(); };
    hooks.showAboutPanel = [] { ui::AboutPanel::show(); };
    hooks.beep = [] { QApplication::beep(); };
    hooks.quit = [] { QApplication::quit(); };

    AppDelegate delegate(AppDelegate::Services{host, AppSettings::shared(), UserDefaults::standard(), hotKeys,
                                               selection, windows, monitor, &alerts,
                                               x11 ? nullptr : &noHotKeys},
                         hooks);
    QObject::connect(&instance, &SingleInstance::openRequested, &delegate, &AppDelegate::openFiles);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
    // The desktop's key binding ran `auralens --show-selection`: the shortcut was pressed.
    QObject::connect(&instance, &SingleInstance::showSelectionRequested, &delegate, &AppDelegate::toggle);
    QObject::connect(&instance, &SingleInstance::newerCopyStarting, &app, &QApplication::quit);
    // A write in progress finishes before the process ends; then the socket goes for a newer copy.
    QObject::connect(&app, &QApplication::aboutToQuit, &delegate, [&] {
        delegate.willTerminate();
        instance.stopListening();
    });

    if (!delegate.launchFinished()) return 0;
    if (!files.isEmpty()) delegate.openFiles(files);
    if (command.action == CommandLine::Action::showSelection) delegate.toggle();
    const int status = QApplication::exec();
    // A probe given up on inside FFmpeg or TagLib may still run; static destructors must not pull its
    // data away from under it.
    if (BoundedCall::abandonedRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
#else
    std::fputs("auralens: this build has no desktop services for this platform\n", stderr);
    return 1;
#endif
}

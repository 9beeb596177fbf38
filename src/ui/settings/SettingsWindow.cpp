#include "SettingsWindow.h"

#include "ExtensionsField.h"
#include "ShortcutRecorder.h"

#include "analytics/Analytics.h"
#include "platform/DesktopShortcut.h"
#include "platform/KeyCodes.h"
#include "platform/LoginItem.h"
#include "platform/WindowActivation.h"
#include "settings/AppSettings.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "ui/about/AppIcon.h"
#include "ui/common/WindowPlace.h"
#include "updates/Updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace auralens::ui {

namespace {

SettingsEnvironment completed(SettingsEnvironment environment) {
    if (!environment.settings) environment.settings = &AppSettings::shared();
    if (!environment.updater) environment.updater = &Updater::shared();
    if (!environment.analytics) environment.analytics = &Analytics::shared();
    if (!environment.localizer) environment.localizer = &Localizer::ui();
    return environment;
}

// A secondary text under a control: smaller, in the palette's muted colour, wrapping.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

QGroupBox* section(QVBoxLayout* form, QWidget* parent) {
    auto* box = new QGroupBox(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    form->addWidget(box);
    return box;
}

QCheckBox* toggle(const QString& text, bool initial, QGroupBox* box) {
    auto* check = new QCheckBox(text, box);
    check->setChecked(initial);
    box->layout()->addWidget(check);
    return check;
}

// Keeps a switch in step with a setting changed elsewhere, without writing it back.
void follow(QCheckBox* check, bool value) {
    const QSignalBlocker blocker(check);
    check->setChecked(value);
}

} // namespace

SettingsWindow::SettingsWindow(const SettingsEnvironment& given, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      environment_(completed(given)) {
    AppSettings& settings = *environment_.settings;
    const Localizer& l = *environment_.localizer;
    setWindowTitle(l.text(L10N("Auralens Settings")));
    setWindowIcon(AppIcon::icon());
    setObjectName(QStringLiteral("settingsWindow"));

    auto* form = new QVBoxLayout(this);
    form->setSizeConstraint(QLayout::SetFixedSize);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(14);
    auto* content = new QWidget(this);
    content->setFixedWidth(fixedWidth - 40);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    form->addWidget(content);

    // 1: the shortcut.
    QGroupBox* first = section(sections, content);
    auto* shortcutRow = new QHBoxLayout;
    auto* shortcutLabel = new QLabel(l.text(L10N("Show audio info")), first);
    recorder_ = new ShortcutRecorder(settings, l, first);
    shortcutLabel->setBuddy(recorder_);
    shortcutRow->addWidget(shortcutLabel);
    shortcutRow->addStretch();
    shortcutRow->addWidget(recorder_);
    static_cast<QVBoxLayout*>(first->layout())->addLayout(shortcutRow);
    first->layout()->addWidget(
        caption(l.text(L10N("Select an audio file in the file manager and press the shortcut. It only "
                            "works while the file manager is active, so other apps keep the key.")),
                first));
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Which file managers the shortcut reads, and where a menu entry stands in for it.
    fileManagers_ = caption(
        l.text(L10N("Works fully in Nautilus, Nemo, Caja and Thunar's detailed list view: the shortcut "
                    "opens the panel on the selection and the panel follows it. In Dolphin and Thunar's "
                    "icon view, choose Show in Auralens in the file manager's menu; in PCManFM-Qt, Open "
                    "With ▸ Auralens.")),
        first);
    first->layout()->addWidget(fileManagers_);
#endif
    if (environment_.desktopShortcut) addDesktopShortcut(first);

    // 2: file types.
    auto* header = new QLabel(l.text(L10N("File types")), content);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    sections->addWidget(header);
    QGroupBox* second = section(sections, content);
    extensions_ = new ExtensionsField(settings, l, second);
    second->layout()->addWidget(extensions_);
    second->layout()->addWidget(
        caption(l.text(L10N("The shortcut ignores files with other extensions.")), second));

    // 3: playback, tags, login, updates, statistics.
    QGroupBox* third = section(sections, content);
    autoplay_ = toggle(l.text(L10N("Start playing when the panel opens")), settings.autoplay(), third);
    auto* positionRow = new QHBoxLayout;
    auto* positionLabel = new QLabel(l.text(L10N("Start playing from")), third);
    startPosition_ = new QComboBox(third);
    startPosition_->addItem(l.text(L10N("The beginning")), QVariant::fromValue(StartPosition::beginning));
    startPosition_->addItem(l.text(L10N("A third of the way in")),
                            QVariant::fromValue(StartPosition::oneThird));
    startPosition_->setCurrentIndex(int(allStartPositions().indexOf(settings.startPosition())));
    positionLabel->setBuddy(startPosition_);
    positionRow->addWidget(positionLabel);
    positionRow->addStretch();
    positionRow->addWidget(startPosition_);
    static_cast<QVBoxLayout*>(third->layout())->addLayout(positionRow);
    normalize_ =
        toggle(l.text(L10N("Play every file at the same loudness")), settings.normalizeLoudness(), third);
    keepDate_ = toggle(l.text(L10N("Keep the file's modification date when editing tags")),
                       settings.keepModificationDate(), third);
    // These three keep their own state, read once now.
    updates_ = toggle(l.text(L10N("Check for updates automatically")),
                      environment_.updater->checksAutomatically(), third);
    LoginItem* loginItem = environment_.loginItem;
    launchAtLogin_ = toggle(l.text(L10N("Launch at login")), loginItem && loginItem->isEnabled(), third);
    launchAtLogin_->setEnabled(loginItem != nullptr);
    statistics_ =
        toggle(l.text(L10N("Send anonymous usage statistics")), environment_.analytics->isEnabled(), third);

    // Every control writes at once.
    connect(autoplay_, &QCheckBox::toggled, this, [&settings](bool on) { settings.setAutoplay(on); });
    connect(startPosition_, &QComboBox::currentIndexChanged, this, [this, &settings](int index) {
        if (index >= 0) settings.setStartPosition(startPosition_->itemData(index).value<StartPosition>());
    });
    connect(normalize_, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.setNormalizeLoudness(on); });
    connect(keepDate_, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.setKeepModificationDate(on); });
    connect(updates_, &QCheckBox::toggled, this,
            [this](bool on) { environment_.updater->setChecksAutomatically(on); });
    connect(statistics_, &QCheckBox::toggled, this,
            [this](bool on) { environment_.analytics->setEnabled(on); });
    connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) {
        LoginItem* item = environment_.loginItem;
        if (!item || item->setEnabled(on)) return;
        // Refused: the switch shows what holds now; the error itself is not shown.
        follow(launchAtLogin_, item->isEnabled());
    });

    // Changes made elsewhere (the panel, another window) show here.
    connect(&settings, &AppSettings::autoplayChanged, this, [this](bool on) { follow(autoplay_, on); });
    connect(&settings, &AppSettings::normalizeLoudnessChanged, this,
            [this](bool on) { follow(normalize_, on); });
    connect(&settings, &AppSettings::keepModificationDateChanged, this,
            [this](bool on) { follow(keepDate_, on); });
    connect(&settings, &AppSettings::startPositionChanged, this, [this](StartPosition position) {
        const QSignalBlocker blocker(startPosition_);
        startPosition_->setCurrentIndex(int(allStartPositions().indexOf(position)));
    });
}

// Where the desktop, not the application, has the key (Wayland): what it assigned through its shortcut
// service, or how to bind `auralens --show-selection` to the shortcut in its own settings.
void SettingsWindow::addDesktopShortcut(QGroupBox* box) {
    const Localizer& l = *environment_.localizer;
    DesktopShortcut& desktop = *environment_.desktopShortcut;
    desktopText_ = caption({}, box);
    desktopText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->layout()->addWidget(desktopText_);
    if (desktop.kind() == DesktopShortcut::Kind::desktopBinding) {
        configurationLine_ = caption({}, box);
        configurationLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->layout()->addWidget(configurationLine_);
        if (desktop.canAddBinding()) {
            addBinding_ = new QPushButton(l.text(L10N("Add to GNOME's Keyboard Shortcuts")), box);
            addBindingResult_ = caption({}, box);
            auto* row = new QHBoxLayout;
            row->addWidget(addBinding_);
            row->addStretch();
            static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
            box->layout()->addWidget(addBindingResult_);
            connect(addBinding_, &QPushButton::clicked, this, [this] {
                const Localizer& l = *environment_.localizer;
                QString error;
                const Shortcut shortcut = environment_.settings->shortcut();
                addBindingResult_->setText(
                    environment_.desktopShortcut->addBinding(shortcut, &error)
                        ? l.format(L10N("GNOME now runs Auralens on %@."),
                                   {shortcutDisplayText(shortcut.keyCode, shortcut.carbonModifiers)})
                        : error);
            });
        }
    }
    connect(&desktop, &DesktopShortcut::changed, this, &SettingsWindow::updateDesktopShortcut);
    connect(environment_.settings, &AppSettings::shortcutChanged, this,
            &SettingsWindow::updateDesktopShortcut);
    updateDesktopShortcut();
}

void SettingsWindow::updateDesktopShortcut() {
    const Localizer& l = *environment_.localizer;
    DesktopShortcut& desktop = *environment_.desktopShortcut;
    const Shortcut shortcut = environment_.settings->shortcut();
    switch (desktop.kind()) {
    case DesktopShortcut::Kind::grab:
        desktopText_->clear();
        break;
    case DesktopShortcut::Kind::desktopService:
        desktopText_->setText(desktop.assignedTrigger().isEmpty()
                                  ? l.text(L10N("The desktop has not assigned a key to the shortcut yet."))
                                  : l.format(L10N("The desktop assigned: %@"), {desktop.assignedTrigger()}));
        break;
    case DesktopShortcut::Kind::desktopBinding:
        desktopText_->setText(
            l.format(L10N("This desktop lets no application take a key. In its keyboard "
                          "settings, bind %@ to this command:\n%@"),
                     {shortcutDisplayText(shortcut.keyCode, shortcut.carbonModifiers), desktop.command()}));
        configurationLine_->setText(
            l.format(L10N("On sway or i3, add this line to the configuration "
                          "file:\n%@\nOn Hyprland:\n%@"),
                     {desktop.configurationLine(shortcut), desktop.hyprlandLine(shortcut)}));
        break;
    }
}

SettingsWindowController::SettingsWindowController(SettingsEnvironment environment)
    : environment_(environment) {}

SettingsWindowController::~SettingsWindowController() {
    delete window_.data();
}

UserDefaults& SettingsWindowController::placesDefaults() const {
    return environment_.defaults ? *environment_.defaults : UserDefaults::standard();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Moved by the user through the window manager: its place is kept when it is put away.
    if (watched == window_ && event->type() == QEvent::Hide)
        WindowPlace::remember(placesDefaults(), QString::fromLatin1(placeName), window_);
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::show() {
    if (!window_) {
        window_ = new SettingsWindow(environment_);
        window_->adjustSize();
        // The extensions take as many lines as they need at the width the layout just gave them:
        // sized before the window is placed, so that it does not grow once shown.
        window_->extensionsField()->fitHeight();
        window_->adjustSize();
        // Where the user left it on the screen they work on (also in an earlier run), else centred
        // there; later in this run it opens where it was left.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            if (const std::optional<QPoint> place =
                    WindowPlace::remembered(placesDefaults(), QString::fromLatin1(placeName), screen))
                frame.moveTopLeft(*place);
            window_->move(WindowPlace::clamped(frame, screen->availableGeometry()).topLeft());
        }
        window_->installEventFilter(this);
    }
    window_->show();
    if (WindowActivation* activation = environment_.activation) {
        // Onto the desktop the user is on before activating: activating (or a plain raise, which
        // window managers may treat as one) of a window still on another desktop would take the user
        // over there instead. Activation raises it.
        activation->moveToCurrentDesktop(window_->winId());
        activation->activateOwn(window_->winId());
    } else {
        window_->raise();
        window_->activateWindow();
    }
}

} // namespace auralens::ui

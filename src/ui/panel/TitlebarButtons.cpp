#include "ui/panel/TitlebarButtons.h"

#include "extras/TonewrightApp.h"
#include "panel/FileInfoModel.h"
#include "platform/AlertPresenter.h"
#include "platform/Share.h"
#include "playback/AudioPlayer.h"
#include "support/Localizer.h"
#include "ui/common/Hud.h"
#include "ui/common/IconButton.h"
#include "ui/common/Icons.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace auralens::ui {

namespace {

QIcon applicationIcon(const ApplicationInfo& app) {
    for (const QString& name : app.iconNames) {
        if (name.startsWith(QLatin1Char('/'))) {
            QIcon icon(name);
            if (!icon.isNull()) return icon;
        } else if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return {};
}

} // namespace

// BrowseControls

BrowseControls::BrowseControls(FileInfoModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    // At most 150 wide; only as wide as "‹ 3 of 5 ›" needs, so the toolbar keeps its room.
    setFixedHeight(38);
    setMaximumWidth(150);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(4);
    const Localizer& l = Localizer::ui();
    previous_ =
        iconButton(QStringLiteral("chevron.left"), 16, l.text(L10N("Previous selected file (← or ↑)")),
                   l.text(L10N("Previous File")), this);
    next_ = iconButton(QStringLiteral("chevron.right"), 16, l.text(L10N("Next selected file (→ or ↓)")),
                       l.text(L10N("Next File")), this);
    position_ = new QLabel(this);
    position_->setFont(Hud::monospacedDigitsFont(12));
    Hud::setTextColor(position_, Hud::secondaryText());
    layout->addWidget(previous_);
    layout->addWidget(position_);
    layout->addWidget(next_);
    connect(previous_, &QToolButton::clicked, this, [this] {
        if (model_) model_->requestStep(-1);
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        if (model_) model_->requestStep(1);
    });
    connect(&model, &FileInfoModel::browseIndexChanged, this, &BrowseControls::refresh);
    connect(&model, &FileInfoModel::browseCountChanged, this, &BrowseControls::refresh);
    refresh();
}

void BrowseControls::refresh() {
    if (!model_) return;
    const bool several = model_->browseCount() >= 2;
    for (QWidget* w : std::initializer_list<QWidget*>{previous_, position_, next_})
        w->setVisible(several);
    position_->setText(Localizer::ui().format(
        L10N("%lld of %lld"), {qint64(model_->browseIndex() + 1), qint64(model_->browseCount())}));
}

// PanelToolbar

PanelToolbar::PanelToolbar(const QString& file, bool isAudio, Actions actions, Workspace* workspace,
                           Share* share, QWidget* parent)
    : QWidget(parent), file_(file), actions_(std::move(actions)), workspace_(workspace) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const Localizer& l = Localizer::ui();
    const QString extension = QFileInfo(file).suffix().toLower();
    if (isAudio) {
        const TonewrightApp& lyricsApp = TonewrightApp::verseFetcher();
        if (!lyricsApp.extensions || lyricsApp.extensions->contains(extension)) {
            lyrics_ = iconButton(QStringLiteral("quote.bubble"), 16,
                                 l.format(L10N("Find lyrics with %@"), {lyricsApp.name}),
                                 l.text(L10N("Find Lyrics")), this);
            connect(lyrics_, &QToolButton::clicked, this,
                    [this] { actions_.handOff(TonewrightApp::verseFetcher()); });
            layout->addWidget(lyrics_);
        }
        const TonewrightApp& converter = TonewrightApp::waveShifter();
        convert_ =
            iconButton(QStringLiteral("rectangle.2.swap"), 16,
                       l.format(L10N("Convert with %@"), {converter.name}), l.text(L10N("Convert")), this);
        connect(convert_, &QToolButton::clicked, this,
                [this] { actions_.handOff(TonewrightApp::waveShifter()); });
        layout->addWidget(convert_);
        copy_ = iconButton(QStringLiteral("doc.on.doc"), 16, l.text(L10N("Copy as text")),
                           l.text(L10N("Copy Info")), this);
        connect(copy_, &QToolButton::clicked, this, [this] {
            actions_.copyInfo();
            setCopied(true);
            copiedTimer_.start();
        });
        layout->addWidget(copy_);
        copiedTimer_.setSingleShot(true);
        copiedTimer_.setInterval(copiedMs);
        connect(&copiedTimer_, &QTimer::timeout, this, [this] { setCopied(false); });
    }
    if (share) {
        share_ = iconButton(QStringLiteral("square.and.arrow.up"), 16, l.text(L10N("Share")),
                            l.text(L10N("Share")), this);
        // The panel's style sheet sets the symbol a point higher, as its arrow makes it look low.
        share_->setObjectName(QStringLiteral("shareButton"));
        share_->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(share_);
        menu->addAction(l.text(L10N("Copy File")), this, [share, file] { share->copyFile(file); });
        // A failure may come back after the menu and even this toolbar are gone; the alert still
        // tells the user what happened.
        auto tell = [alert = actions_.alert](const QString& message) {
            return [alert, message](const QString& reason) {
                if (alert) alert(Alert{message, reason, {}});
            };
        };
        const QString name = QFileInfo(file).fileName();
        menu->addAction(l.text(L10N("Send by Email…")), this, [share, file, name, tell] {
            share->sendByEmail(file,
                               tell(Localizer::ui().format(L10N("Couldn't send \"%@\" by email."), {name})));
        });
        menu->addAction(l.text(L10N("Show in Folder")), this, [share, file, name, tell] {
            share->showInFolder(
                file, tell(Localizer::ui().format(L10N("Couldn't show \"%@\" in its folder."), {name})));
        });
        share_->setMenu(menu);
        layout->addWidget(share_);
    }
    if (workspace_) addOpenIn();
}

void PanelToolbar::addOpenIn() {
    const std::optional<ApplicationInfo> preferred = workspace_->defaultApplication(file_);
    if (!preferred) return;
    const Localizer& l = Localizer::ui();
    open_ = new QToolButton(this);
    open_->setPopupMode(QToolButton::MenuButtonPopup);
    open_->setFocusPolicy(Qt::NoFocus);
    open_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QString label = l.format(L10N("Open with %@"), {preferred->name});
    // A long application name is cut at its end; the tooltip has it whole.
    QString name = preferred->name;
    while (name.size() > 1 &&
           fontMetrics().horizontalAdvance(l.format(L10N("Open with %@"), {name + u'…'})) > 140)
        name.chop(1);
    open_->setText(name == preferred->name ? label : l.format(L10N("Open with %@"), {name + u'…'}));
    setHelpText(open_, l.format(L10N("Open in %@. The arrow lists other apps."), {preferred->name}));
    open_->setAccessibleName(label);
    // Drawn as a small button by the panel's style sheet.
    open_->setObjectName(QStringLiteral("openButton"));
    const QString id = preferred->id;
    connect(open_, &QToolButton::clicked, this, [this, id] {
        workspace_->openWith(file_, id);
        actions_.didOpen();
    });
    auto* menu = new QMenu(open_);
    for (const ApplicationInfo& app : otherApplications(*workspace_, file_)) {
        const QString appId = app.id;
        menu->addAction(applicationIcon(app), app.name, this, [this, appId] {
            workspace_->openWith(file_, appId);
            actions_.didOpen();
        });
    }
    if (menu->isEmpty()) menu->addAction(l.text(L10N("No other apps")))->setEnabled(false);
    open_->setMenu(menu);
    static_cast<QHBoxLayout*>(layout())->addWidget(open_);
}

void PanelToolbar::setCopied(bool copied) {
    copied_ = copied;
    if (copy_)
        copy_->setIcon(Icons::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), 16,
                                   Hud::primaryText()));
}

// TitlebarButtons

TitlebarButtons::TitlebarButtons(FileInfoModel& model, Workspace* workspace, Share* share,
                                 AlertPresenter* alerts, QWidget* parent)
    : QWidget(parent), model_(&model), workspace_(workspace), share_(share), alerts_(alerts) {
    // At most 440 wide, but it gives way to the browse controls in the 500-pixel title row.
    setFixedHeight(38);
    setMaximumWidth(440);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->addStretch();
    connect(&model, &FileInfoModel::urlChanged, this, &TitlebarButtons::rebuild);
    connect(&model, &FileInfoModel::isAudioChanged, this, &TitlebarButtons::rebuild);
    rebuild();
}

void TitlebarButtons::rebuild() {
    if (!model_) return;
    const QString file = model_->url().value_or(QString());
    if (toolbar_ && file == shownFile_ && model_->isAudio() == shownIsAudio_) return;
    delete toolbar_;
    shownFile_ = file;
    shownIsAudio_ = model_->isAudio();
    if (file.isEmpty()) return;
    QPointer<FileInfoModel> model = model_;
    PanelToolbar::Actions actions{[model](const TonewrightApp& app) {
                                      if (model) model->requestHandOff(app);
                                  },
                                  [model] {
                                      if (!model) return;
                                      if (std::optional<QString> report = model->report()) {
                                          QApplication::clipboard()->clear();
                                          QApplication::clipboard()->setText(*report);
                                      }
                                  },
                                  [model] {
                                      if (!model) return;
                                      model->player().pause();
                                      model->requestClose();
                                  },
                                  // The presenter lives as long as the panel, and so do these buttons.
                                  [self = QPointer<TitlebarButtons>(this)](const Alert& alert) {
                                      if (self && self->alerts_) self->alerts_->run(alert);
                                  }};
    toolbar_ = new PanelToolbar(file, model_->isAudio(), std::move(actions), workspace_, share_, this);
    static_cast<QHBoxLayout*>(layout())->addWidget(toolbar_);
}

} // namespace auralens::ui

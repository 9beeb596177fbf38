#include "ui/panel/InfoPanel.h"

#include "platform/AudioOutput.h"
#include "platform/Share.h"
#include "platform/Workspace.h"
#include "playback/AudioPlayer.h"
#include "playback/engine/AudioSinkOutput.h"
#include "settings/AppSettings.h"
#include "support/DispatchQueue.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "tagging/CoverFileName.h"
#include "tagging/GenreSuggestions.h"
#include "ui/common/Hud.h"
#include "ui/common/IconButton.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/InfoView.h"
#include "ui/panel/TitlebarButtons.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace auralens::ui {

// The model's alerts (failed writes and renames) run in the panel's dialog sequence.
class InfoPanel::Alerts : public AlertPresenter {
public:
    explicit Alerts(InfoPanel& panel) : panel_(panel) {}
    int run(const Alert& alert) override {
        int answer = -1;
        panel_.runDialog([&] { answer = panel_.showAlert(alert); });
        return answer;
    }

private:
    InfoPanel& panel_;
};

namespace {

std::unique_ptr<FileInfoModel> makeModel(const PanelServices& services) {
    AppSettings& settings = services.settings ? *services.settings : AppSettings::shared();
    GenreSuggestions& genres = services.genres ? *services.genres : GenreSuggestions::shared();
    std::unique_ptr<AudioOutput> output =
        services.audioOutput ? services.audioOutput() : std::make_unique<AudioSinkOutput>();
    return std::make_unique<FileInfoModel>(settings, genres, std::move(output));
}

QString displayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Auralens") : name;
}

int runMessageBox(QWidget* parent, const Alert& alert) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    const QStringList names =
        alert.buttons.isEmpty() ? QStringList{Localizer::ui().text(L10N("OK"))} : alert.buttons;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QPushButton* button =
            box.addButton(names.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(button);
        buttons.append(button);
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

InfoPanel::InfoPanel(PanelServices services, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      services_(std::move(services)), model_(makeModel(services_)), alerts_(std::make_unique<Alerts>(*this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(displayName());
    Hud::apply(this);

    chooseImageFile = [this](const QString& message) -> std::optional<QString> {
        QFileDialog dialog(this, message);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(Localizer::ui().text(L10N("Images")) +
                             QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp *.tif *.tiff *.webp *.svg)"));
        dialog.setLabelText(QFileDialog::Accept, Localizer::ui().text(L10N("Choose")));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    };
    chooseSaveLocation = [this](const QString& proposedName) -> std::optional<QString> {
        QFileDialog dialog(this);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    };
    showAlert = [this](const Alert& alert) { return runMessageBox(this, alert); };
    model_->setAlertPresenter(alerts_.get());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(titleBarHeight);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(10, 0, 0, 0);
    titleRow->setSpacing(0);
    QToolButton* close = iconButton(QStringLiteral("xmark"), 14, Localizer::ui().text(L10N("Close")),
                                    Localizer::ui().text(L10N("Close")), titleBar);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QToolButton::clicked, this, [this] {
        model_->requestClose();
        Q_EMIT closed();
    });
    titleRow->addWidget(close);
    browse_ = new BrowseControls(*model_, titleBar);
    titleRow->addWidget(browse_);
    titleRow->addStretch();
    titlebarButtons_ =
        new TitlebarButtons(*model_, services_.workspace, services_.share, alerts_.get(), titleBar);
    titleRow->addWidget(titlebarButtons_);
    layout->addWidget(titleBar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(false);
    view_ = new InfoView(*model_, services_.genres ? *services_.genres : GenreSuggestions::shared(),
                         services_.workspace);
    scroll_->setWidget(view_);
    layout->addWidget(scroll_);

    // The model's requests that the panel answers; each holds the panel weakly.
    QPointer<InfoPanel> self(this);
    model_->requestChooseCover = [self](const QString& name) {
        if (self) self->replaceCover(name);
    };
    model_->requestDropCover = [self](const QString& name) {
        if (!self) return FileInfoModel::CoverDropHandler([](const std::optional<EmbeddableImage>&) {});
        return self->dropCover(name);
    };
    model_->requestLargeCover = [self](const CoverArt& cover, const QString& name) {
        if (self) self->showLargeCover(cover, name);
    };
    model_->requestKeyboard = [self](bool take) {
        if (self) self->takeKeyboard(take);
    };

    // Refit once per burst of changes.
    fitTimer_.setSingleShot(true);
    fitTimer_.setInterval(30);
    connect(&fitTimer_, &QTimer::timeout, this, &InfoPanel::fitToContent);
    connect(view_, &InfoView::rebuilt, this, &InfoPanel::scheduleFit);
    connect(model_.get(), &FileInfoModel::browseCountChanged, this, &InfoPanel::scheduleFit);

    resize(contentWidth, 300);
}

InfoPanel::~InfoPanel() {
    closeLargeCover();
    model_->setAlertPresenter(nullptr);
}

FileInfoModel& InfoPanel::model() {
    return *model_;
}

LargeCoverWindow* InfoPanel::largeCoverWindow() const {
    return coverWindow_.data();
}

void InfoPanel::scheduleFit() {
    fitTimer_.start();
}

std::optional<WindowActivation::WindowId> InfoPanel::ownWindow() {
    if (!windowHandle()) return std::nullopt;
    return WindowActivation::WindowId(winId());
}

void InfoPanel::show(const QString& path) {
    closeLargeCover();
    updateTitle(path);
    model_->load(path);
    view_->rebuild();
    scroll_->verticalScrollBar()->setValue(0);
    const bool opening = !isVisible();
    if (opening) {
        fitToContent();
        centerOnActiveScreen();
        if (services_.takesKeyboardWhenOpened) {
            // Set on the widget: before its first showing the panel has no window to set it on.
            setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
            setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }
    QWidget::show();
    raise();
    if (opening && services_.takesKeyboardWhenOpened) {
        activateWindow();
        // The panel's own keys (keyPressEvent) before the scroll area's, which would take the arrows.
        setFocus(Qt::ActiveWindowFocusReason);
    }
}

void InfoPanel::updateTitle(const QString& path) {
    setWindowTitle(displayName() + QStringLiteral(": ") + QFileInfo(path).fileName());
}

void InfoPanel::orderOut() {
    closeLargeCover();
    hide();
    model_->unload();
}

bool InfoPanel::isShownOnScreen() const {
    return isVisible() && !isMinimized();
}

void InfoPanel::fitToContent() {
    view_->adjustSize();
    const QSize content = view_->sizeHint();
    if (content.height() <= 0) return;
    view_->resize(content);
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    int maximum = visible.height() - 16;
    if (auto debug = UserDefaults::standard().number(QStringLiteral("debugMaxPanelHeight")))
        maximum = std::min(maximum, int(*debug));
    const int wanted = content.height() + titleBarHeight;
    const int height = std::min(maximum, wanted);
    // A scroller takes its room beside the content rather than over it.
    const int width =
        content.width() + (wanted > height ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
    int top = geometry().top();
    if (!visible.isEmpty()) {
        top = std::min(top, visible.bottom() - 8 - height);
        top = std::max(top, visible.top() + 8);
    }
    setGeometry(geometry().left(), top, width, height);
}

void InfoPanel::centerOnActiveScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect v = screen->availableGeometry();
    const QSize size = this->size();
    int top = v.center().y() - size.height() / 2 - v.height() / 10;
    top = std::max(top, v.top() + 8);
    top = std::min(top, v.bottom() - 8 - size.height());
    const int left = v.center().x() - size.width() / 2;
    move(left, top);
    if (coverWindow_) placeLargeCover();
}

void InfoPanel::allowFocus(bool allow) {
    // A panel that takes the keyboard when opened keeps accepting it until it closes.
    if (!allow && services_.takesKeyboardWhenOpened && isVisible()) return;
    if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowDoesNotAcceptFocus, !allow);
}

void InfoPanel::takeKeyboard(bool take) {
    WindowActivation* activation = services_.activation;
    const std::optional<WindowActivation::WindowId> own = ownWindow();
    if (take) {
        if (activation) {
            const std::optional<WindowActivation::WindowId> active = activation->activeWindow();
            if (active && active != own) keyboardOwner_ = active;
        }
        allowFocus(true);
        activateWindow();
        if (activation && own) activation->activateOwn(*own);
        return;
    }
    if (activation && keyboardOwner_ && keyboardOwner_ != own) {
        const std::optional<WindowActivation::WindowId> active = activation->activeWindow();
        // Only when the keyboard is still ours: the user may have moved on to another window.
        if (!active || active == own || isActiveWindow()) activation->activate(*keyboardOwner_);
    }
    keyboardOwner_.reset();
    allowFocus(false);
}

void InfoPanel::runDialog(const std::function<void()>& action) {
    WindowActivation* activation = services_.activation;
    const std::optional<WindowActivation::WindowId> own = ownWindow();
    std::optional<WindowActivation::WindowId> previous;
    if (activation) previous = activation->activeWindow();
    model_->suspendHotKeys(true);
    ++dialogDepth_;
    allowFocus(true);
    activateWindow();
    if (activation && own) activation->activateOwn(*own);
    action();
    --dialogDepth_;
    model_->suspendHotKeys(false);
    if (dialogDepth_ == 0 && !model_->editingTag()) allowFocus(false);
    if (activation && previous && previous != own) activation->activate(*previous);
}

void InfoPanel::keyPressEvent(QKeyEvent* event) {
    // While the panel has the keyboard (an edit just ended, a click after a dialog), its keys still
    // do what the hot keys do.
    switch (event->key()) {
    case Qt::Key_Escape:
        model_->requestClose();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (model_->browseCount() > 1) model_->requestStep(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (model_->browseCount() > 1) model_->requestStep(1);
        return;
    case Qt::Key_Space:
        if (model_->isAudio()) model_->player().togglePlayback();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void InfoPanel::mousePressEvent(QMouseEvent* event) {
    // Movable by its background.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        model_->commitTagEdit();
        windowHandle()->startSystemMove();
    }
}

void InfoPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (coverWindow_) placeLargeCover();
}

void InfoPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Leaving the panel for another window commits an edit in progress.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && dialogDepth_ == 0 &&
        model_->editingTag() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
        model_->commitTagEdit();
}

// Cover actions

void InfoPanel::closeLargeCover() {
    if (coverWindow_) {
        coverWindow_->hide();
        coverWindow_->deleteLater();
        coverWindow_ = nullptr;
    }
}

void InfoPanel::showLargeCover(const CoverArt& cover, const QString& name) {
    closeLargeCover();
    const QImage image =
        CoverImages::decode(cover.data, qCeil(LargeCoverWindow::maximumSide * devicePixelRatioF()));
    if (image.isNull()) return;
    QImage shown = image;
    shown.setDevicePixelRatio(1);
    const bool canEdit = model_->canEditTags();
    QPointer<InfoPanel> self(this);
    std::function<FileInfoModel::CoverDropHandler()> drop;
    if (canEdit)
        drop = [self, name] {
            if (!self) return FileInfoModel::CoverDropHandler([](const std::optional<EmbeddableImage>&) {});
            return self->dropCover(name);
        };
    // The picture's own size, not the size it was decoded at.
    QSize natural = image.size();
    if (auto summary = cover.summary(); summary) {
        QBuffer buffer;
        buffer.setData(cover.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        if (reader.size().isValid()) natural = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) natural.transpose();
    }
    coverWindow_ = new LargeCoverWindow(
        cover, shown, name, std::move(drop), canEdit, canEdit && !cover.file,
        [self, name] {
            if (self) self->replaceCover(name);
        },
        [self, name] {
            if (self) self->removeCover(name);
        },
        [self, cover, name] {
            if (self) self->saveCover(cover, name);
        },
        this);
    coverWindow_->imageView()->setFixedSize(LargeCoverWindow::displaySize(natural));
    coverWindow_->adjustSize();
    placeLargeCover();
    coverWindow_->show();
    coverWindow_->raise();
}

void InfoPanel::placeLargeCover() {
    if (!coverWindow_) return;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect v = screen ? screen->availableGeometry() : QRect();
    const QRect panel = frameGeometry();
    const QSize size = coverWindow_->size();
    int left = panel.right() + 1 + 8;
    int top = panel.top();
    if (!v.isEmpty()) {
        if (left + size.width() > v.right() + 1) left = panel.left() - 8 - size.width();
        if (top + size.height() > v.bottom() + 1) top = v.bottom() + 1 - size.height();
    }
    coverWindow_->move(left, top);
}

void InfoPanel::replaceCover(const QString& name) {
    std::optional<QString> chosen;
    runDialog([&] {
        chosen = chooseImageFile(
            Localizer::ui().text(L10N("Choose an image to embed in the track as its cover art.")));
    });
    if (!chosen) return;
    const QString file = *chosen;
    const std::optional<QString> forFile = model_->url();
    QPointer<InfoPanel> self(this);
    // Reading and reducing the image happens off the main thread: it may be huge.
    DispatchQueue::global().async([self, file, forFile, name] {
        std::optional<EmbeddableImage> image = EmbeddableImage::contentsOf(file);
        DispatchQueue::main().async([self, file, forFile, name, image] {
            if (!self || self->model_->url() != forFile) return;
            if (!image) {
                const Localizer& l = Localizer::ui();
                const Alert alert{l.text(L10N("Auralens can't read ")) + u'"' + QFileInfo(file).fileName() +
                                      u'"' + l.text(L10N(" as an image.")),
                                  QString(),
                                  {}};
                self->runDialog([&] { self->showAlert(alert); });
                return;
            }
            self->writeCover(*image, name);
        });
    });
}

FileInfoModel::CoverDropHandler InfoPanel::dropCover(const QString& name) {
    QPointer<InfoPanel> self(this);
    const std::optional<QString> forFile = model_->url();
    return [self, forFile, name](const std::optional<EmbeddableImage>& image) {
        if (!self || self->model_->url() != forFile) return;
        if (!image) {
            QApplication::beep();
            return;
        }
        self->writeCover(*image, name);
    };
}

void InfoPanel::writeCover(const EmbeddableImage& image, const QString& name) {
    // The large cover closes while the file is written and comes back with the new picture.
    const bool wasOpen = coverWindow_ != nullptr;
    closeLargeCover();
    QPointer<InfoPanel> self(this);
    model_->setCover(image, [self, wasOpen, name](const std::optional<CoverArt>& cover) {
        if (self) self->embedCover(wasOpen, cover, name);
    });
}

void InfoPanel::removeCover(const QString& name) {
    const Localizer& l = Localizer::ui();
    const Alert alert{l.text(L10N("Remove the cover art from the track?")),
                      l.text(L10N("It can't be undone. Save it first if you may need it later.")),
                      {l.text(L10N("Remove")), l.text(L10N("Cancel"))}};
    int answer = -1;
    runDialog([&] { answer = showAlert(alert); });
    if (answer != 0) return;
    closeLargeCover();
    QPointer<InfoPanel> self(this);
    model_->setCover(std::nullopt, [self, name](const std::optional<CoverArt>& cover) {
        if (self) self->coverChanged(cover, name);
    });
}

void InfoPanel::embedCover(bool wasOpen, const std::optional<CoverArt>& cover, const QString& name) {
    if (wasOpen)
        coverChanged(cover, name);
    else
        closeLargeCover();
}

void InfoPanel::coverChanged(const std::optional<CoverArt>& cover, const QString& name) {
    closeLargeCover();
    if (cover && isVisible()) showLargeCover(*cover, name);
}

void InfoPanel::saveCover(const CoverArt& cover, const QString& name) {
    std::optional<QString> target;
    runDialog([&] { target = chooseSaveLocation(CoverFileName::make(name, cover.fileExtension())); });
    if (!target) return;
    QSaveFile file(*target);
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(cover.data) == cover.data.size() && file.commit();
    if (!ok) {
        const Alert alert{Localizer::ui().text(L10N("Couldn't save the cover art")), file.errorString(), {}};
        runDialog([&] { showAlert(alert); });
    }
}

} // namespace auralens::ui

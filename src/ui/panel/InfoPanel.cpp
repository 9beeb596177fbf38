#include "ui/panel/InfoPanel.h"

#include "platform/AudioOutput.h"
#include "platform/Share.h"
#include "platform/Workspace.h"
#include "playback/AudioPlayer.h"
#include "playback/engine/NullAudioOutput.h"
#include "settings/AppSettings.h"
#include "support/DispatchQueue.h"
#include "support/Localizer.h"
#include "support/Timing.h"
#include "support/UserDefaults.h"
#include "tagging/CoverFileName.h"
#include "tagging/GenreSuggestions.h"
#include "ui/common/Hud.h"
#include "ui/common/IconButton.h"
#include "ui/common/WindowPlace.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/InfoView.h"
#include "ui/panel/TitlebarButtons.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <QVBoxLayout>
#include <QWindow>
#include <utility>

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
    // The device comes from the executable's main; a panel wired without one says so when it is
    // asked to play instead of opening a device of its own.
    std::unique_ptr<AudioOutput> output =
        services.audioOutput
            ? services.audioOutput()
            : std::make_unique<NullAudioOutput>(NullAudioOutput::Options{
                  .failure = Localizer::ui().text(L10N("No audio output device is available."))});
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
        dialog.setDirectory(dialogFolder());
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
        dialog.setDirectory(dialogFolder());
        // The picture is saved as it is embedded: the dialog offers its own type only.
        const QString suffix = QFileInfo(proposedName).suffix().toLower();
        const QMimeType type = QMimeDatabase().mimeTypeForFile(proposedName, QMimeDatabase::MatchExtension);
        if (!suffix.isEmpty() && !type.isDefault()) {
            dialog.setNameFilter(type.comment() + QStringLiteral(" (") + type.globPatterns().join(u' ') +
                                 u')');
            dialog.setDefaultSuffix(suffix);
        }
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

    handBack_.setSingleShot(true);
    handBack_.setInterval(0);
    connect(&handBack_, &QTimer::timeout, this, &InfoPanel::handBackKeyboard);
    // A click into the panel gives it the keyboard, so that Tab, Return and Ctrl+C reach its rows.
    qApp->installEventFilter(this);

    rememberTimer_.setSingleShot(true);
    rememberTimer_.setInterval(250);
    connect(&rememberTimer_, &QTimer::timeout, this,
            [this] { WindowPlace::remember(placesDefaults(), QString::fromLatin1(placeName), this); });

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

UserDefaults& InfoPanel::placesDefaults() const {
    return services_.defaults ? *services_.defaults : UserDefaults::standard();
}

QString InfoPanel::dialogFolder() const {
    // The shown file's folder, where its covers usually are; the home folder for no file.
    const std::optional<QString>& file = model_->url();
    return file ? QFileInfo(*file).absolutePath() : QDir::homePath();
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
        placeOnActiveScreen();
        if (services_.takesKeyboardWhenOpened) {
            // Set on the widget: before its first showing the panel has no window to set it on.
            setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
            setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }
    QWidget::show();
    applyExactTitle();
    raise();
    if (opening && services_.takesKeyboardWhenOpened) {
        activateWindow();
        // The panel's own keys (keyPressEvent) before the scroll area's, which would take the arrows.
        setFocus(Qt::ActiveWindowFocusReason);
    }
    timing::mark("panel-laid-out", path);
    paintPending_ = path;
}

void InfoPanel::updateTitle(const QString& path) {
    setWindowTitle(displayName() + QStringLiteral(": ") + QFileInfo(path).fileName());
    applyExactTitle();
}

void InfoPanel::applyExactTitle() {
    // The title starts with the application's name already; the toolkit would add it once more.
    if (services_.activation && windowHandle() && windowHandle()->handle())
        services_.activation->setExactTitle(winId(), windowTitle());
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
    QRect frame(geometry().left(), top, width, height);
    // A wider panel (a scroller) must not pass the screen's right edge either.
    if (!visible.isEmpty() && frame.right() > visible.right()) frame.moveRight(visible.right());
    if (!visible.isEmpty() && frame.left() < visible.left()) frame.moveLeft(visible.left());
    setGeometry(frame);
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

void InfoPanel::placeOnActiveScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect v = screen->availableGeometry();
    std::optional<QPoint> place =
        WindowPlace::remembered(placesDefaults(), QString::fromLatin1(placeName), screen);
    if (!place && services_.activation) {
        const std::optional<WindowActivation::WindowId> active = services_.activation->activeWindow();
        if (active && active != ownWindow())
            if (const std::optional<QRect> other = services_.activation->frameGeometry(*active);
                other && other->intersects(v))
                place = WindowPlace::beside(size(), *other, v, 8);
    }
    if (!place) {
        centerOnActiveScreen();
        place = pos();
    }
    move(WindowPlace::clamped(QRect(*place, size()), v, 8).topLeft());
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
        // An edit that ends and another that starts with the same click (a second row): the keyboard
        // stays, and goes back later to the window that had it before the first.
        handBack_.stop();
        if (activation) {
            const std::optional<WindowActivation::WindowId> active = activation->activeWindow();
            if (active && !isOwnWindow(*active))
                keyboardOwner_ = active;
            else if (!keyboardOwner_)
                // The window manager gave the panel the keyboard on the click already.
                keyboardOwner_ = topmostOtherWindow();
        }
        allowFocus(true);
        activateWindow();
        // A click that starts an edit asks once (the click into the panel and the edit both want it).
        if (activation && own && activation->activeWindow() != own) activation->activateOwn(*own);
        return;
    }
    // On the next turn: the click that ended an edit may be starting the next one.
    handBack_.start();
}

void InfoPanel::handBackKeyboard() {
    WindowActivation* activation = services_.activation;
    const std::optional<WindowActivation::WindowId> own = ownWindow();
    if (activation && keyboardOwner_ && keyboardOwner_ != own) {
        const std::optional<WindowActivation::WindowId> active = activation->activeWindow();
        // Only when the keyboard is still ours: the user may have moved on to another window.
        if (!active || active == own || isActiveWindow()) activation->activate(*keyboardOwner_);
    }
    keyboardOwner_.reset();
    if (!model_->editingTag() && dialogDepth_ == 0) allowFocus(false);
}

bool InfoPanel::isOwnWindow(WindowActivation::WindowId window) const {
    if (windowHandle() && window == WindowActivation::WindowId(winId())) return true;
    return services_.activation &&
           services_.activation->windowProcess(window) == QCoreApplication::applicationPid();
}

std::optional<WindowActivation::WindowId> InfoPanel::topmostOtherWindow() const {
    if (!services_.activation) return std::nullopt;
    const QList<WindowActivation::WindowId> stack = services_.activation->stackingOrder();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it)
        if (!isOwnWindow(*it)) return *it;
    return std::nullopt;
}

bool InfoPanel::hasKeyboard() const {
    return isActiveWindow() || (keyboardOwner_.has_value() && !handBack_.isActive());
}

void InfoPanel::runDialog(const std::function<void()>& action) {
    WindowActivation* activation = services_.activation;
    const std::optional<WindowActivation::WindowId> own = ownWindow();
    std::optional<WindowActivation::WindowId> previous;
    if (activation) {
        previous = activation->activeWindow();
        // A dialog that follows another (an alert after a file dialog) starts while the first one or the
        // panel still has the keyboard: it goes back to the panel when the user had turned to it, else
        // to the window the user was in.
        if (!previous || isOwnWindow(*previous)) previous = keyboardOwner_ ? own : topmostOtherWindow();
    }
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
    if (event->matches(QKeySequence::Copy)) {
        view_->copySelectionOrFocusedRow();
        return;
    }
    // While the panel has the keyboard (a click into it, an edit just ended, a click after a dialog),
    // its keys still do what the hot keys do; Escape first gives the keyboard back to the window it
    // came from, and closes the panel only when there is none.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (keyboardOwner_) {
            handBackKeyboard();
            return;
        }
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

bool InfoPanel::eventFilter(QObject* watched, QEvent* event) {
    // The left button only: a context menu opens without taking the keyboard (an activation on the
    // way would close it).
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isVisible() && !keyboardOwner_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Buttons act on the first click without taking the keyboard from the file manager; a click
        // on a value, a label or the background means the user turns to the panel.
        if (widget && widget->window() == this && !qobject_cast<QAbstractButton*>(widget) &&
            !qobject_cast<QAbstractSlider*>(widget) && !model_->editingTag())
            takeKeyboard(true);
    }
    return QWidget::eventFilter(watched, event);
}

bool InfoPanel::event(QEvent* event) {
    const bool repaint = event->type() == QEvent::UpdateRequest && !paintPending_.isEmpty();
    const bool result = QWidget::event(event);
    // The update request paints into the backing store and hands it to the window system.
    if (repaint && isVisible()) timing::mark("painted", std::exchange(paintPending_, QString()));
    return result;
}

void InfoPanel::mousePressEvent(QMouseEvent* event) {
    // Movable by its background, once the pointer moves with the button held. A window manager told to
    // move the window on the press itself stays in its move mode, holding the pointer and the keyboard,
    // when the button was let go before it took over: a quick click on a busy display.
    if (event->button() == Qt::LeftButton) {
        model_->commitTagEdit();
        movePress_ = event->globalPosition().toPoint();
    }
}

void InfoPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!movePress_ || !(event->buttons() & Qt::LeftButton) || !windowHandle()) return;
    if ((event->globalPosition().toPoint() - *movePress_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    movePress_.reset();
    userMoving_ = true;
    windowHandle()->startSystemMove();
}

void InfoPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) movePress_.reset();
}

void InfoPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (coverWindow_) placeLargeCover();
    // The window manager moves the panel in steps while it is dragged: the place is kept once it rests.
    if (userMoving_ && isVisible()) rememberTimer_.start();
}

void InfoPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (rememberTimer_.isActive()) {
        rememberTimer_.stop();
        WindowPlace::remember(placesDefaults(), QString::fromLatin1(placeName), this);
    }
    userMoving_ = false;
    // Closed while it had the keyboard (the close button after a click into it): the keyboard goes back.
    if (keyboardOwner_) {
        handBack_.stop();
        handBackKeyboard();
    }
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
    // Neither side may have the room (a panel in the middle of a small screen): then it overlaps the
    // panel rather than leaving the screen.
    coverWindow_->move(WindowPlace::clamped(QRect(QPoint(left, top), size), v).topLeft());
}

void InfoPanel::replaceCover(const QString& name) {
    const std::optional<QString> forFile = model_->url();
    std::optional<QString> chosen;
    runDialog([&] {
        chosen = chooseImageFile(
            Localizer::ui().text(L10N("Choose an image to embed in the track as its cover art.")));
    });
    if (!chosen) return;
    if (model_->url() != forFile) {
        reportFileGone(L10N("The cover art wasn't changed"), forFile);
        return;
    }
    const QString file = *chosen;
    QPointer<InfoPanel> self(this);
    // Reading and reducing the image happens off the main thread: it may be huge.
    DispatchQueue::global().async([self, file, forFile, name] {
        std::optional<EmbeddableImage> image = EmbeddableImage::contentsOf(file);
        DispatchQueue::main().async([self, file, forFile, name, image] {
            if (!self) return;
            if (self->model_->url() != forFile) {
                self->reportFileGone(L10N("The cover art wasn't changed"), forFile);
                return;
            }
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

void InfoPanel::reportFileGone(const char* whatFailed, const std::optional<QString>& file) {
    const Localizer& l = Localizer::ui();
    const QString shown = file ? QFileInfo(*file).fileName() : l.text(L10N("The file"));
    const Alert alert{l.text(whatFailed),
                      l.format(L10N("\"%@\" was closed in the panel before the action could be carried out. "
                                    "Show it again and repeat the action."),
                               {shown}),
                      {}};
    runDialog([&] { showAlert(alert); });
}

FileInfoModel::CoverDropHandler InfoPanel::dropCover(const QString& name) {
    QPointer<InfoPanel> self(this);
    const std::optional<QString> forFile = model_->url();
    return [self, forFile, name](const std::optional<EmbeddableImage>& image) {
        if (!self) return;
        if (self->model_->url() != forFile) {
            self->reportFileGone(L10N("The cover art wasn't changed"), forFile);
            return;
        }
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
    const std::optional<QString> forFile = model_->url();
    int answer = -1;
    runDialog([&] { answer = showAlert(alert); });
    if (answer != 0) return;
    if (model_->url() != forFile) {
        reportFileGone(L10N("The cover art wasn't removed"), forFile);
        return;
    }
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

#include "ui/panel/CoverView.h"

#include "support/DispatchQueue.h"
#include "support/Localizer.h"
#include "tagging/CoverDrop.h"
#include "tagging/CoverFileName.h"
#include "ui/common/Hud.h"
#include "ui/common/IconButton.h"
#include "ui/common/Icons.h"

#include <QBuffer>
#include <QCache>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace auralens::ui {

namespace CoverImages {

namespace {

QString cacheKey(const QByteArray& data, int maxSide) {
    // The head and tail of the bytes with their length tell covers apart without hashing megabytes.
    return QString::number(qHash(data.left(512))) + QLatin1Char('-') +
           QString::number(qHash(data.right(512))) + QLatin1Char('-') + QString::number(data.size()) +
           QLatin1Char('-') + QString::number(maxSide);
}

QMutex& cacheLock() {
    static QMutex lock;
    return lock;
}

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> images(16);
    return images;
}

} // namespace

QImage decode(const QByteArray& data, int maxSide) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) return {};
    const bool scalesWhileDecoding = reader.supportsOption(QImageIOHandler::ScaledSize);
    if (!scalesWhileDecoding && qint64(size.width()) * size.height() > maximumPixels) return {};
    if (std::max(size.width(), size.height()) > maxSide) {
        size.scale(maxSide, maxSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    return image;
}

std::optional<QImage> cached(const QByteArray& data, int maxSide) {
    QMutexLocker locker(&cacheLock());
    if (const QImage* image = cache().object(cacheKey(data, maxSide))) return *image;
    return std::nullopt;
}

void decodeAsync(const QByteArray& data, int maxSide, QObject* context,
                 std::function<void(const QImage&)> done) {
    if (auto image = cached(data, maxSide)) {
        done(*image);
        return;
    }
    QPointer<QObject> guard(context);
    DispatchQueue::global().async([data, maxSide, guard, done = std::move(done)] {
        QImage image = decode(data, maxSide);
        {
            QMutexLocker locker(&cacheLock());
            cache().insert(cacheKey(data, maxSide), new QImage(image));
        }
        DispatchQueue::main().async([guard, done, image] {
            if (guard) done(image);
        });
    });
}

} // namespace CoverImages

// CoverDragView

CoverDragView::CoverDragView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setHelpText(this, Localizer::ui().text(L10N("Click to enlarge, drag to save")));
    setAccessibleName(Localizer::ui().text(L10N("Cover Art")));
    setCursor(Qt::PointingHandCursor);
}

void CoverDragView::setCover(const std::optional<CoverArt>& cover, const QImage& image, const QString& name) {
    cover_ = cover;
    image_ = image;
    name_ = name;
    update();
}

void CoverDragView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    // Fill the frame: scale by the larger factor and centre, cutting the overflow.
    const qreal scale = std::max(qreal(width()) / image_.width(), qreal(height()) / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter.drawImage(target, image_);
}

void CoverDragView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    mouseDownPoint_ = event->scenePosition().toPoint();
    event->accept();
}

void CoverDragView::mouseMoveEvent(QMouseEvent* event) {
    if (!mouseDownPoint_ || !cover_ || image_.isNull()) return;
    if ((event->scenePosition().toPoint() - *mouseDownPoint_).manhattanLength() <= 4) return;
    const std::optional<QString> file =
        CoverFileName::writeForDrag(cover_->data, name_, cover_->fileExtension());
    if (!file) return;
    mouseDownPoint_.reset();
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(*file)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(image_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->setHotSpot(event->position().toPoint());
    CoverDrop::isExporting = true;
    drag->exec(Qt::CopyAction);
    CoverDrop::isExporting = false;
}

void CoverDragView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool click = mouseDownPoint_.has_value();
    mouseDownPoint_.reset();
    if (click) onClick();
}

// CoverDropTarget

namespace {

class DropBorder : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Hud::accent(), 3));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
};

} // namespace

CoverDropTarget::CoverDropTarget(QWidget* target, std::function<FileInfoModel::CoverDropHandler()> drop)
    : QObject(target), target_(target), border_(new DropBorder(target)), drop_(std::move(drop)) {
    border_->setAttribute(Qt::WA_TransparentForMouseEvents);
    border_->hide();
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
}

void CoverDropTarget::setTargeted(bool value) {
    targeted_ = value;
    border_->setGeometry(target_->rect());
    border_->setVisible(value);
    if (value) border_->raise();
}

bool CoverDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        const bool image =
            e->mimeData() && CoverDrop::carriesImage(*e->mimeData()) && !CoverDrop::isExporting;
        setTargeted(image);
        if (image) {
            CoverDrop::dragEntered();
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (targeted_) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        if (targeted_) CoverDrop::dragEnded();
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        CoverDrop::dragEnded();
        setTargeted(false);
        FileInfoModel::CoverDropHandler handler = drop_();
        const bool accepted =
            e->mimeData() && CoverDrop::load(*e->mimeData(), [handler](std::optional<EmbeddableImage> image) {
                handler(image);
            });
        if (accepted) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Resize:
        border_->setGeometry(target_->rect());
        return false;
    default:
        return false;
    }
}

// CoverPlaceholder

CoverPlaceholder::CoverPlaceholder(bool canAdd, QWidget* parent) : QAbstractButton(parent), canAdd_(canAdd) {
    setFixedSize(CoverView::side, CoverView::side);
    setEnabled(true);
    if (canAdd_) {
        setHelpText(this, Localizer::ui().text(L10N("Add Cover Art…")));
        setAccessibleName(Localizer::ui().text(L10N("Add Cover Art")));
        setCursor(Qt::PointingHandCursor);
    } else {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setFocusPolicy(Qt::NoFocus);
}

void CoverPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(canAdd_ && hovering_ ? QPen(Hud::hoverBorder(), 1) : Qt::NoPen);
    painter.setBrush(Hud::raised());
    painter.drawRoundedRect(box, 6, 6);
    const QString symbol =
        canAdd_ && hovering_ ? QStringLiteral("photo.badge.plus") : QStringLiteral("music.note");
    const int iconSide = 44;
    const QPixmap icon = Icons::pixmap(symbol, iconSide, Hud::secondaryText(), devicePixelRatioF());
    painter.drawPixmap((width() - iconSide) / 2, (height() - iconSide) / 2, icon);
}

void CoverPlaceholder::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CoverPlaceholder::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// CoverView

CoverView::CoverView(const std::optional<CoverArt>& cover, const QString& name,
                     std::function<void(const CoverArt&, const QString&)> enlarge, std::function<void()> add,
                     std::function<FileInfoModel::CoverDropHandler()> drop, QWidget* parent)
    : QWidget(parent), cover_(cover), name_(name), enlarge_(std::move(enlarge)), add_(std::move(add)) {
    setFixedSize(side, side);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new CoverPlaceholder(bool(add_), this);
    if (add_) connect(placeholder_, &QAbstractButton::clicked, this, [this] { add_(); });
    layout->addWidget(placeholder_);
    if (drop) dropTarget_ = new CoverDropTarget(this, std::move(drop));
    if (cover_) {
        const int maxSide = qCeil(side * 2.0);
        CoverImages::decodeAsync(cover_->data, maxSide, this,
                                 [this](const QImage& image) { showImage(image); });
    }
}

void CoverView::showImage(const QImage& image) {
    if (image.isNull() || !cover_) return; // undecodable: the placeholder stays
    if (!image_) {
        image_ = new CoverDragView(this);
        layout()->addWidget(image_);
        image_->onClick = [this] { enlarge_(*cover_, name_); };
    }
    image_->setCover(cover_, image, name_);
    placeholder_->hide();
    image_->show();
}

// LargeCoverToolbar

LargeCoverToolbar::LargeCoverToolbar(bool canReplace, bool canRemove, std::function<void()> replace,
                                     std::function<void()> remove, std::function<void()> save,
                                     QWidget* parent)
    : QWidget(parent) {
    setFixedSize(130, 38);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 8, 0);
    layout->setSpacing(4);
    layout->addStretch();
    const Localizer& l = Localizer::ui();
    auto addButton = [&](const QString& symbol, const QString& tooltip, const QString& accessible,
                         std::function<void()> action) {
        QToolButton* button = iconButton(symbol, 18, tooltip, accessible, this);
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        layout->addWidget(button);
    };
    if (canReplace)
        addButton(QStringLiteral("photo.badge.plus"), l.text(L10N("Replace…")),
                  l.text(L10N("Replace Cover Art")), std::move(replace));
    if (canRemove)
        addButton(QStringLiteral("trash"), l.text(L10N("Remove…")), l.text(L10N("Remove Cover Art")),
                  std::move(remove));
    addButton(QStringLiteral("square.and.arrow.down"), l.text(L10N("Save…")), l.text(L10N("Save Cover Art")),
              std::move(save));
}

// LargeCoverWindow

QSize LargeCoverWindow::displaySize(const QSize& imageSize) {
    if (std::max(imageSize.width(), imageSize.height()) <= maximumSide) return imageSize;
    return imageSize.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio);
}

LargeCoverWindow::LargeCoverWindow(const CoverArt& cover, const QImage& image, const QString& name,
                                   std::function<FileInfoModel::CoverDropHandler()> drop, bool canReplace,
                                   bool canRemove, std::function<void()> replace,
                                   std::function<void()> remove, std::function<void()> save, QWidget* panel)
    : QWidget(panel,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Localizer::ui().text(L10N("Cover Art")));
    Hud::apply(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addStretch();
    titleRow->addWidget(new LargeCoverToolbar(canReplace, canRemove, std::move(replace), std::move(remove),
                                              std::move(save), this));
    layout->addLayout(titleRow);

    imageView_ = new CoverDragView(this);
    imageView_->cornerRadius = 4;
    imageView_->setFixedSize(displaySize(image.size()));
    imageView_->setCover(cover, image, name);
    imageView_->onClick = [this] { close(); };
    setHelpText(imageView_, QString());
    if (drop) new CoverDropTarget(imageView_, std::move(drop));
    auto* imageRow = new QHBoxLayout;
    imageRow->setContentsMargins(16, 0, 16, 0);
    imageRow->addWidget(imageView_);
    layout->addLayout(imageRow);

    QStringList caption;
    if (auto summary = cover.summary(); summary && !summary->isEmpty()) caption.append(*summary);
    caption.append(cover.file
                       ? QFileInfo(*cover.file).fileName()
                       : Localizer::ui().text(L10N("embedded", "Cover art stored inside the audio file")));
    auto* label = new QLabel(caption.join(QStringLiteral(" · ")), this);
    label->setFont(Hud::font(11));
    Hud::setTextColor(label, Hud::secondaryText());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    adjustSize();
}

void LargeCoverWindow::mousePressEvent(QMouseEvent* event) {
    // Movable by its background, like the panel.
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

} // namespace auralens::ui

#pragma once

#include "inspection/CoverArt.h"
#include "panel/FileInfoModel.h"

#include <QAbstractButton>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

namespace auralens::ui {

// Cover pictures are decoded off the main thread and never at full size when they are huge: at most
// `maxSide` pixels on the larger side, and images of more than `maximumPixels` that the format
// cannot scale while decoding are not decoded at all (the cover shows as undecodable).
namespace CoverImages {
constexpr qint64 maximumPixels = 50'000'000;
QImage decode(const QByteArray& data, int maxSide);
// Calls `done` on the main thread with the image (null when it cannot be decoded), unless `context`
// is gone by then. Recent results are kept, so a rebuilt view gets its image at once.
void decodeAsync(const QByteArray& data, int maxSide, QObject* context,
                 std::function<void(const QImage&)> done);
std::optional<QImage> cached(const QByteArray& data, int maxSide);
} // namespace CoverImages

// The cover picture: drawn to fill its frame (cut, never stretched); a click calls onClick, a drag
// of more than 4 pixels exports the picture as a file.
class CoverDragView : public QWidget {
    Q_OBJECT
public:
    explicit CoverDragView(QWidget* parent = nullptr);
    void setCover(const std::optional<CoverArt>& cover, const QImage& image, const QString& name);
    const QImage& image() const { return image_; }
    std::function<void()> onClick = [] {};
    int cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
    std::optional<CoverArt> cover_;
    QString name_ = QStringLiteral("cover");
    std::optional<QPoint> mouseDownPoint_;
};

// Lets image drops land on a widget: a 3-pixel accent border while an image is dragged over it, and
// the dropped image handed to the handler that `drop` returns.
class CoverDropTarget : public QObject {
    Q_OBJECT
public:
    CoverDropTarget(QWidget* target, std::function<FileInfoModel::CoverDropHandler()> drop);
    bool targeted() const { return targeted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool value);
    QWidget* target_;
    QWidget* border_;
    std::function<FileInfoModel::CoverDropHandler()> drop_;
    bool targeted_ = false;
};

// The placeholder for a file without a cover; with an add action it is a button that offers to add one.
class CoverPlaceholder : public QAbstractButton {
    Q_OBJECT
public:
    explicit CoverPlaceholder(bool canAdd, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {110, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool canAdd_;
    bool hovering_ = false;
};

// The small cover in the panel's header, 110 × 110.
class CoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 110;
    CoverView(const std::optional<CoverArt>& cover, const QString& name,
              std::function<void(const CoverArt&, const QString&)> enlarge, std::function<void()> add,
              std::function<FileInfoModel::CoverDropHandler()> drop, QWidget* parent = nullptr);
    CoverDragView* imageView() const { return image_; }
    CoverPlaceholder* placeholder() const { return placeholder_; }
    CoverDropTarget* dropTarget() const { return dropTarget_; }

private:
    void showImage(const QImage& image);
    std::optional<CoverArt> cover_;
    QString name_;
    std::function<void(const CoverArt&, const QString&)> enlarge_;
    std::function<void()> add_;
    CoverDragView* image_ = nullptr;
    CoverPlaceholder* placeholder_ = nullptr;
    CoverDropTarget* dropTarget_ = nullptr;
};

// The buttons of the large cover window: replace, remove, save.
class LargeCoverToolbar : public QWidget {
    Q_OBJECT
public:
    LargeCoverToolbar(bool canReplace, bool canRemove, std::function<void()> replace,
                      std::function<void()> remove, std::function<void()> save, QWidget* parent = nullptr);
};

// The large cover window: the picture at its own size (at most 520 on its larger side), its summary
// and source, and the toolbar. It floats beside the panel and moves with it.
class LargeCoverWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumSide = 520;
    LargeCoverWindow(const CoverArt& cover, const QImage& image, const QString& name,
                     std::function<FileInfoModel::CoverDropHandler()> drop, bool canReplace, bool canRemove,
                     std::function<void()> replace, std::function<void()> remove, std::function<void()> save,
                     QWidget* panel);
    CoverDragView* imageView() const { return imageView_; }
    // The size the picture is shown at.
    static QSize displaySize(const QSize& imageSize);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    CoverDragView* imageView_ = nullptr;
};

} // namespace auralens::ui

#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace auralens::ui {

// `text` wrapped at `width` pixels in `font`, cut after `maxLines` lines with an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int maxLines);

// Line breaks and other control characters of a text from a file (a file name with a newline, a tag
// value with NULs) shown as visible spaces, so one value never spreads over unexpected lines.
QString singleLine(const QString& text);

// One line of text cut where the elide mode says when it does not fit; its size hint is the full
// text's width, so a layout can measure it (the label column reads it). The full text is its tooltip
// when it is cut.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    int naturalWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    QString fullText_;
    Qt::TextElideMode mode_;
};

} // namespace auralens::ui

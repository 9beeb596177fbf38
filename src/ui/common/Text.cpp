#include "ui/common/Text.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace auralens::ui {

QString elideLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (width <= 0 || maxLines <= 0) return text;
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    QString result;
    int lines = 0;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        if (p > 0) result += QLatin1Char('\n');
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
            const bool moreFollows =
                line.textStart() + line.textLength() < paragraph.size() || p + 1 < paragraphs.size();
            if (lines == maxLines && moreFollows) {
                const QString rest = paragraph.mid(line.textStart());
                const QString ellipsis = QStringLiteral("…");
                QString cut =
                    metrics.elidedText(rest, Qt::ElideRight, width - metrics.horizontalAdvance(ellipsis));
                if (!cut.endsWith(ellipsis)) cut += ellipsis;
                layout.endLayout();
                return result + cut;
            }
            // Lines of one paragraph are joined again: the label wraps them itself at the same width.
            result += paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return result;
}

QString singleLine(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return result;
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), mode_(mode) {
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = singleLine(text);
    refit();
    updateGeometry();
}

int ElidedLabel::naturalWidth() const {
    return QFontMetrics(font()).horizontalAdvance(fullText_) + 1;
}

QSize ElidedLabel::sizeHint() const {
    return {naturalWidth(), QFontMetrics(font()).height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 2, QFontMetrics(font()).height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() {
    const QString shown = QFontMetrics(font()).elidedText(fullText_, mode_, width());
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

} // namespace auralens::ui

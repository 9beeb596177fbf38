#include "ExtensionsField.h"

#include "settings/AppSettings.h"
#include "support/Localizer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace auralens::ui {

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int minimumLines = 2;
constexpr int maximumLines = 4;
} // namespace

ExtensionsField::ExtensionsField(AppSettings& settings, const Localizer& localizer, QWidget* parent)
    : QWidget(parent), settings_(settings), editor_(new QPlainTextEdit(this)), reset_(new QPushButton(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    editor_->setPlaceholderText(localizer.text(L10N("Extensions")));
    editor_->setAccessibleName(localizer.text(L10N("Extensions")));
    editor_->setTabChangesFocus(true);
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    settingText_ = true;
    editor_->setPlainText(settings_.audioExtensions().join(u' '));
    settingText_ = false;
    column->addWidget(editor_);

    // A link-style button in the caption font, at the trailing edge.
    reset_->setText(localizer.text(L10N("Reset to Defaults")));
    reset_->setFlat(true);
    reset_->setCursor(Qt::PointingHandCursor);
    reset_->setAutoDefault(false);
    QFont caption = reset_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setUnderline(true);
    reset_->setFont(caption);
    reset_->setStyleSheet(u"QPushButton { border: none; padding: 0; color: palette(link); }"_s);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(reset_);
    column->addLayout(row);

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (!settingText_) textEdited();
    });
    connect(reset_, &QPushButton::clicked, this, &ExtensionsField::resetToDefaults);
    connect(&settings_, &AppSettings::audioExtensionsChanged, this, [this] { refreshReset(); });
    fitHeight();
    refreshReset();
}

QStringList ExtensionsField::parse(const QString& text) {
    static const QRegularExpression separators(u"[ ,;\\n\\t\\r]+"_s);
    QStringList extensions;
    for (QString piece : text.toLower().split(separators, Qt::SkipEmptyParts)) {
        qsizetype dots = 0;
        while (dots < piece.size() && piece.at(dots) == u'.')
            ++dots;
        piece.remove(0, dots);
        if (!piece.isEmpty()) extensions.append(piece);
    }
    return extensions;
}

void ExtensionsField::textEdited() {
    const QStringList extensions = parse(editor_->toPlainText());
    // The list can never become empty through this field.
    if (extensions.isEmpty() || extensions == settings_.audioExtensions()) return;
    settings_.setAudioExtensions(extensions);
}

void ExtensionsField::resetToDefaults() {
    // Shown like any edit, and stored by the same rule.
    settingText_ = true;
    editor_->setPlainText(AppSettings::defaultAudioExtensions().join(u' '));
    settingText_ = false;
    textEdited();
}

int ExtensionsField::lineCount() const {
    // Laid out here rather than asked of the editor: it lays out only what it has painted, and after a
    // change of width it counts one line per paragraph until then (a field sized by that on its first
    // showing cuts the list).
    const QTextDocument* document = editor_->document();
    // The field's own width, which its layout sets before the field is shown (the viewport follows only
    // once it is).
    const qreal width =
        editor_->contentsRect().width() - 2 * document->documentMargin() - editor_->cursorWidth();
    if (width <= 0) return minimumLines;
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(editor_->wordWrapMode());
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), editor_->font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

void ExtensionsField::fitHeight() {
    // Between two and four lines of text; beyond that the field scrolls.
    const int lines = std::clamp(lineCount(), minimumLines, maximumLines);
    const QFontMetrics metrics(editor_->font());
    const int frame = editor_->frameWidth() * 2 + int(editor_->document()->documentMargin() * 2);
    const int height = lines * metrics.lineSpacing() + frame + 2;
    if (editor_->height() != height) editor_->setFixedHeight(height);
}

void ExtensionsField::refreshReset() {
    reset_->setVisible(settings_.audioExtensions() != AppSettings::defaultAudioExtensions());
}

} // namespace auralens::ui

#include "ShortcutText.h"

#include <array>
#include <utility>

namespace auralens::ui::ShortcutText {

using namespace Qt::Literals::StringLiterals;

namespace {

// In the order the stored text lists them.
const std::array<std::pair<QChar, QString>, 4>& names() {
    static const std::array<std::pair<QChar, QString>, 4> table{{
        {QChar(0x2303), u"Ctrl"_s},  // ⌃
        {QChar(0x2325), u"Alt"_s},   // ⌥
        {QChar(0x21E7), u"Shift"_s}, // ⇧
        {QChar(0x2318), u"Super"_s}, // ⌘
    }};
    return table;
}

} // namespace

QString readable(const QString& display) {
    QString text;
    qsizetype i = 0;
    for (; i < display.size(); ++i) {
        bool modifier = false;
        for (const auto& [glyph, name] : names())
            if (display.at(i) == glyph) {
                text += name + u'+';
                modifier = true;
            }
        if (!modifier) break;
    }
    return text + display.mid(i);
}

QString withKeyNames(const QString& sentence) {
    QString text = sentence;
    for (const auto& [glyph, name] : names())
        text.replace(glyph, name);
    return text;
}

} // namespace auralens::ui::ShortcutText

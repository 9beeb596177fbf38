#include "platform/KeyCodes.h"

#include <QStringList>

#include <array>

namespace auralens {

namespace {

struct KeyEntry {
    int keyCode;
    int qtKey; // may carry Qt::KeypadModifier
    const char16_t* name;
};

constexpr int keypad = Qt::KeypadModifier;

// One row per physical key. Names are what a shortcut shows; letters, digits and punctuation show the
// character of the unshifted key, upper-cased.
constexpr std::array keyTable{
    // letters
    KeyEntry{0, Qt::Key_A, u"A"},
    KeyEntry{1, Qt::Key_S, u"S"},
    KeyEntry{2, Qt::Key_D, u"D"},
    KeyEntry{3, Qt::Key_F, u"F"},
    KeyEntry{4, Qt::Key_H, u"H"},
    KeyEntry{5, Qt::Key_G, u"G"},
    KeyEntry{6, Qt::Key_Z, u"Z"},
    KeyEntry{7, Qt::Key_X, u"X"},
    KeyEntry{8, Qt::Key_C, u"C"},
    KeyEntry{9, Qt::Key_V, u"V"},
    KeyEntry{10, Qt::Key_section, u"§"},
    KeyEntry{11, Qt::Key_B, u"B"},
    KeyEntry{12, Qt::Key_Q, u"Q"},
    KeyEntry{13, Qt::Key_W, u"W"},
    KeyEntry{14, Qt::Key_E, u"E"},
    KeyEntry{15, Qt::Key_R, u"R"},
    KeyEntry{16, Qt::Key_Y, u"Y"},
    KeyEntry{17, Qt::Key_T, u"T"},
    KeyEntry{31, Qt::Key_O, u"O"},
    KeyEntry{32, Qt::Key_U, u"U"},
    KeyEntry{34, Qt::Key_I, u"I"},
    KeyEntry{35, Qt::Key_P, u"P"},
    KeyEntry{37, Qt::Key_L, u"L"},
    KeyEntry{38, Qt::Key_J, u"J"},
    KeyEntry{40, Qt::Key_K, u"K"},
    KeyEntry{45, Qt::Key_N, u"N"},
    KeyEntry{46, Qt::Key_M, u"M"},
    // digits
    KeyEntry{18, Qt::Key_1, u"1"},
    KeyEntry{19, Qt::Key_2, u"2"},
    KeyEntry{20, Qt::Key_3, u"3"},
    KeyEntry{21, Qt::Key_4, u"4"},
    KeyEntry{22, Qt::Key_6, u"6"},
    KeyEntry{23, Qt::Key_5, u"5"},
    KeyEntry{25, Qt::Key_9, u"9"},
    KeyEntry{26, Qt::Key_7, u"7"},
    KeyEntry{28, Qt::Key_8, u"8"},
    KeyEntry{29, Qt::Key_0, u"0"},
    // punctuation
    KeyEntry{24, Qt::Key_Equal, u"="},
    KeyEntry{27, Qt::Key_Minus, u"-"},
    KeyEntry{30, Qt::Key_BracketRight, u"]"},
    KeyEntry{33, Qt::Key_BracketLeft, u"["},
    KeyEntry{39, Qt::Key_Apostrophe, u"'"},
    KeyEntry{41, Qt::Key_Semicolon, u";"},
    KeyEntry{42, Qt::Key_Backslash, u"\\"},
    KeyEntry{43, Qt::Key_Comma, u","},
    KeyEntry{44, Qt::Key_Slash, u"/"},
    KeyEntry{47, Qt::Key_Period, u"."},
    KeyEntry{50, Qt::Key_QuoteLeft, u"`"},
    // special keys
    KeyEntry{36, Qt::Key_Return, u"↩"},
    KeyEntry{48, Qt::Key_Tab, u"⇥"},
    KeyEntry{49, Qt::Key_Space, u"Space"},
    KeyEntry{51, Qt::Key_Backspace, u"⌫"},
    KeyEntry{53, Qt::Key_Escape, u"⎋"},
    KeyEntry{114, Qt::Key_Help, u"Help"},
    KeyEntry{115, Qt::Key_Home, u"↖"},
    KeyEntry{116, Qt::Key_PageUp, u"⇞"},
    KeyEntry{117, Qt::Key_Delete, u"⌦"},
    KeyEntry{119, Qt::Key_End, u"↘"},
    KeyEntry{121, Qt::Key_PageDown, u"⇟"},
    KeyEntry{123, Qt::Key_Left, u"←"},
    KeyEntry{124, Qt::Key_Right, u"→"},
    KeyEntry{125, Qt::Key_Down, u"↓"},
    KeyEntry{126, Qt::Key_Up, u"↑"},
    // function keys
    KeyEntry{122, Qt::Key_F1, u"F1"},
    KeyEntry{120, Qt::Key_F2, u"F2"},
    KeyEntry{99, Qt::Key_F3, u"F3"},
    KeyEntry{118, Qt::Key_F4, u"F4"},
    KeyEntry{96, Qt::Key_F5, u"F5"},
    KeyEntry{97, Qt::Key_F6, u"F6"},
    KeyEntry{98, Qt::Key_F7, u"F7"},
    KeyEntry{100, Qt::Key_F8, u"F8"},
    KeyEntry{101, Qt::Key_F9, u"F9"},
    KeyEntry{109, Qt::Key_F10, u"F10"},
    KeyEntry{103, Qt::Key_F11, u"F11"},
    KeyEntry{111, Qt::Key_F12, u"F12"},
    KeyEntry{105, Qt::Key_F13, u"F13"},
    KeyEntry{107, Qt::Key_F14, u"F14"},
    KeyEntry{113, Qt::Key_F15, u"F15"},
    KeyEntry{106, Qt::Key_F16, u"F16"},
    KeyEntry{64, Qt::Key_F17, u"F17"},
    KeyEntry{79, Qt::Key_F18, u"F18"},
    KeyEntry{80, Qt::Key_F19, u"F19"},
    KeyEntry{90, Qt::Key_F20, u"F20"},
    // media keys
    KeyEntry{72, Qt::Key_VolumeUp, u""},
    KeyEntry{73, Qt::Key_VolumeDown, u""},
    KeyEntry{74, Qt::Key_VolumeMute, u""},
    // numeric keypad
    KeyEntry{65, Qt::Key_Period | keypad, u"."},
    KeyEntry{67, Qt::Key_Asterisk | keypad, u"*"},
    KeyEntry{69, Qt::Key_Plus | keypad, u"+"},
    KeyEntry{71, Qt::Key_Clear | keypad, u"⌧"},
    KeyEntry{75, Qt::Key_Slash | keypad, u"/"},
    KeyEntry{76, Qt::Key_Enter | keypad, u"⌤"},
    KeyEntry{78, Qt::Key_Minus | keypad, u"-"},
    KeyEntry{81, Qt::Key_Equal | keypad, u"="},
    KeyEntry{82, Qt::Key_0 | keypad, u"0"},
    KeyEntry{83, Qt::Key_1 | keypad, u"1"},
    KeyEntry{84, Qt::Key_2 | keypad, u"2"},
    KeyEntry{85, Qt::Key_3 | keypad, u"3"},
    KeyEntry{86, Qt::Key_4 | keypad, u"4"},
    KeyEntry{87, Qt::Key_5 | keypad, u"5"},
    KeyEntry{88, Qt::Key_6 | keypad, u"6"},
    KeyEntry{89, Qt::Key_7 | keypad, u"7"},
    KeyEntry{91, Qt::Key_8 | keypad, u"8"},
    KeyEntry{92, Qt::Key_9 | keypad, u"9"},
};

// Keys a key event reports that are another key's symbol with Shift (US layout) or a PC key without
// its own code. Only read from Qt to key code.
struct Alias {
    int qtKey;
    int keyCode;
};
constexpr std::array aliases{
    Alias{Qt::Key_Exclam, 18},     Alias{Qt::Key_At, 19},         Alias{Qt::Key_NumberSign, 20},
    Alias{Qt::Key_Dollar, 21},     Alias{Qt::Key_Percent, 23},    Alias{Qt::Key_AsciiCircum, 22},
    Alias{Qt::Key_Ampersand, 26},  Alias{Qt::Key_Asterisk, 28},   Alias{Qt::Key_ParenLeft, 25},
    Alias{Qt::Key_ParenRight, 29}, Alias{Qt::Key_Underscore, 27}, Alias{Qt::Key_Plus, 24},
    Alias{Qt::Key_BraceLeft, 33},  Alias{Qt::Key_BraceRight, 30}, Alias{Qt::Key_Bar, 42},
    Alias{Qt::Key_Colon, 41},      Alias{Qt::Key_QuoteDbl, 39},   Alias{Qt::Key_Less, 43},
    Alias{Qt::Key_Greater, 47},    Alias{Qt::Key_Question, 44},   Alias{Qt::Key_AsciiTilde, 50},
    Alias{Qt::Key_Backtab, 48},    Alias{Qt::Key_Insert, 114},    Alias{Qt::Key_Enter, 36},
    Alias{Qt::Key_plusminus, 10},
};

const KeyEntry* entryForKeyCode(int keyCode) {
    for (const auto& entry : keyTable)
        if (entry.keyCode == keyCode) return &entry;
    return nullptr;
}

bool isFunctionKey(int keyCode) {
    const KeyEntry* entry = entryForKeyCode(keyCode);
    return entry && entry->qtKey >= Qt::Key_F1 && entry->qtKey <= Qt::Key_F20;
}

// Modifier names in display order: control, option, shift, command.
struct ModifierName {
    int carbon;
    const char16_t* name;
};
#ifdef Q_OS_MACOS
constexpr std::array modifierNames{
    ModifierName{Shortcut::controlKey, u"⌃"}, ModifierName{Shortcut::optionKey, u"⌥"},
    ModifierName{Shortcut::shiftKey, u"⇧"}, ModifierName{Shortcut::commandKey, u"⌘"}};
constexpr char16_t modifierSeparator[] = u"";
#else
constexpr std::array modifierNames{
    ModifierName{Shortcut::controlKey, u"Ctrl"}, ModifierName{Shortcut::optionKey, u"Alt"},
    ModifierName{Shortcut::shiftKey, u"Shift"}, ModifierName{Shortcut::commandKey, u"Super"}};
constexpr char16_t modifierSeparator[] = u"+";
#endif

} // namespace

std::optional<int> qtKeyForKeyCode(int keyCode) {
    if (const KeyEntry* entry = entryForKeyCode(keyCode)) return entry->qtKey;
    return std::nullopt;
}

std::optional<int> keyCodeForQtKey(int qtKey) {
    for (const auto& entry : keyTable)
        if (entry.qtKey == qtKey) return entry.keyCode;
    // A keypad key the keypad table lacks (Home, arrows with NumLock off …) is the main key.
    const int bare = qtKey & ~keypad;
    for (const auto& entry : keyTable)
        if (entry.qtKey == bare) return entry.keyCode;
    for (const auto& alias : aliases)
        if (alias.qtKey == bare) return alias.keyCode;
    return std::nullopt;
}

int carbonModifiersForQt(Qt::KeyboardModifiers modifiers) {
    int mask = 0;
#ifdef Q_OS_MACOS
    if (modifiers & Qt::ControlModifier) mask |= Shortcut::commandKey;
    if (modifiers & Qt::MetaModifier) mask |= Shortcut::controlKey;
#else
    if (modifiers & Qt::MetaModifier) mask |= Shortcut::commandKey;
    if (modifiers & Qt::ControlModifier) mask |= Shortcut::controlKey;
#endif
    if (modifiers & Qt::AltModifier) mask |= Shortcut::optionKey;
    if (modifiers & Qt::ShiftModifier) mask |= Shortcut::shiftKey;
    return mask;
}

Qt::KeyboardModifiers qtModifiersForCarbon(int carbonModifiers) {
    Qt::KeyboardModifiers modifiers;
#ifdef Q_OS_MACOS
    if (carbonModifiers & Shortcut::commandKey) modifiers |= Qt::ControlModifier;
    if (carbonModifiers & Shortcut::controlKey) modifiers |= Qt::MetaModifier;
#else
    if (carbonModifiers & Shortcut::commandKey) modifiers |= Qt::MetaModifier;
    if (carbonModifiers & Shortcut::controlKey) modifiers |= Qt::ControlModifier;
#endif
    if (carbonModifiers & Shortcut::optionKey) modifiers |= Qt::AltModifier;
    if (carbonModifiers & Shortcut::shiftKey) modifiers |= Qt::ShiftModifier;
    return modifiers;
}

QString keyName(int keyCode) {
    if (const KeyEntry* entry = entryForKeyCode(keyCode)) return QString::fromUtf16(entry->name);
    return {};
}

namespace {

QString displayText(int keyCode, int carbonModifiers, const QString& fallbackName) {
    QStringList parts;
    for (const auto& modifier : modifierNames)
        if (carbonModifiers & modifier.carbon) parts << QString::fromUtf16(modifier.name);
    QString name = keyName(keyCode);
    if (name.isEmpty()) name = fallbackName.trimmed().toUpper();
    if (name.isEmpty()) name = QStringLiteral("?");
    parts << name;
    return parts.join(QString::fromUtf16(modifierSeparator));
}

} // namespace

QString shortcutDisplayText(int keyCode, int carbonModifiers) {
    return displayText(keyCode, carbonModifiers, {});
}

std::optional<Shortcut> shortcutFromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers,
                                             const QString& text) {
    if (modifiers & Qt::KeypadModifier) qtKey |= keypad;
    const std::optional<int> keyCode = keyCodeForQtKey(qtKey);
    if (!keyCode) return std::nullopt;
    const int mask = carbonModifiersForQt(modifiers);
    const int required = Shortcut::controlKey | Shortcut::optionKey | Shortcut::commandKey;
    if (!(mask & required) && !isFunctionKey(*keyCode)) return std::nullopt;
    // Control characters (Ctrl+letter gives one) are no name.
    QString printable;
    for (QChar c : text)
        if (c.isPrint()) printable += c;
    return Shortcut{*keyCode, mask, displayText(*keyCode, mask, printable)};
}

namespace {

std::optional<QString> symbolNameOfQtKey(int qtKey) {
    if (qtKey & Qt::KeypadModifier) return std::nullopt;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return QString(QChar(u'a' + (qtKey - Qt::Key_A)));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return QString(QChar(u'0' + (qtKey - Qt::Key_0)));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    switch (qtKey) {
    case Qt::Key_Space:
        return QStringLiteral("space");
    case Qt::Key_Return:
        return QStringLiteral("Return");
    case Qt::Key_Tab:
        return QStringLiteral("Tab");
    case Qt::Key_Backspace:
        return QStringLiteral("BackSpace");
    case Qt::Key_Delete:
        return QStringLiteral("Delete");
    case Qt::Key_Escape:
        return QStringLiteral("Escape");
    case Qt::Key_Left:
        return QStringLiteral("Left");
    case Qt::Key_Right:
        return QStringLiteral("Right");
    case Qt::Key_Up:
        return QStringLiteral("Up");
    case Qt::Key_Down:
        return QStringLiteral("Down");
    case Qt::Key_Home:
        return QStringLiteral("Home");
    case Qt::Key_End:
        return QStringLiteral("End");
    case Qt::Key_PageUp:
        return QStringLiteral("Prior");
    case Qt::Key_PageDown:
        return QStringLiteral("Next");
    case Qt::Key_Comma:
        return QStringLiteral("comma");
    case Qt::Key_Period:
        return QStringLiteral("period");
    case Qt::Key_Slash:
        return QStringLiteral("slash");
    case Qt::Key_Semicolon:
        return QStringLiteral("semicolon");
    case Qt::Key_Minus:
        return QStringLiteral("minus");
    case Qt::Key_Equal:
        return QStringLiteral("equal");
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> keySymbolName(int keyCode) {
    const std::optional<int> qtKey = qtKeyForKeyCode(keyCode);
    return qtKey ? symbolNameOfQtKey(*qtKey) : std::nullopt;
}

} // namespace auralens

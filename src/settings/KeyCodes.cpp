#include "KeyCodes.h"

#include <QHash>
#include <Qt>

#include <utility>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

// Virtual key code → Qt key of the key's unshifted symbol.
const QList<std::pair<int, int>>& keyTable() {
    static const QList<std::pair<int, int>> table{
        {0, Qt::Key_A},       {1, Qt::Key_S},          {2, Qt::Key_D},
        {3, Qt::Key_F},       {4, Qt::Key_H},          {5, Qt::Key_G},
        {6, Qt::Key_Z},       {7, Qt::Key_X},          {8, Qt::Key_C},
        {9, Qt::Key_V},       {11, Qt::Key_B},         {12, Qt::Key_Q},
        {13, Qt::Key_W},      {14, Qt::Key_E},         {15, Qt::Key_R},
        {16, Qt::Key_Y},      {17, Qt::Key_T},         {18, Qt::Key_1},
        {19, Qt::Key_2},      {20, Qt::Key_3},         {21, Qt::Key_4},
        {22, Qt::Key_6},      {23, Qt::Key_5},         {24, Qt::Key_Equal},
        {25, Qt::Key_9},      {26, Qt::Key_7},         {27, Qt::Key_Minus},
        {28, Qt::Key_8},      {29, Qt::Key_0},         {30, Qt::Key_BracketRight},
        {31, Qt::Key_O},      {32, Qt::Key_U},         {33, Qt::Key_BracketLeft},
        {34, Qt::Key_I},      {35, Qt::Key_P},         {36, Qt::Key_Return},
        {37, Qt::Key_L},      {38, Qt::Key_J},         {39, Qt::Key_Apostrophe},
        {40, Qt::Key_K},      {41, Qt::Key_Semicolon}, {42, Qt::Key_Backslash},
        {43, Qt::Key_Comma},  {44, Qt::Key_Slash},     {45, Qt::Key_N},
        {46, Qt::Key_M},      {47, Qt::Key_Period},    {48, Qt::Key_Tab},
        {49, Qt::Key_Space},  {50, Qt::Key_QuoteLeft}, {51, Qt::Key_Backspace},
        {53, Qt::Key_Escape}, {76, Qt::Key_Enter},     {114, Qt::Key_Help},
        {115, Qt::Key_Home},  {116, Qt::Key_PageUp},   {117, Qt::Key_Delete},
        {119, Qt::Key_End},   {121, Qt::Key_PageDown}, {123, Qt::Key_Left},
        {124, Qt::Key_Right}, {125, Qt::Key_Down},     {126, Qt::Key_Up},
        {122, Qt::Key_F1},    {120, Qt::Key_F2},       {99, Qt::Key_F3},
        {118, Qt::Key_F4},    {96, Qt::Key_F5},        {97, Qt::Key_F6},
        {98, Qt::Key_F7},     {100, Qt::Key_F8},       {101, Qt::Key_F9},
        {109, Qt::Key_F10},   {103, Qt::Key_F11},      {111, Qt::Key_F12},
        {105, Qt::Key_F13},   {107, Qt::Key_F14},      {113, Qt::Key_F15},
        {106, Qt::Key_F16},   {64, Qt::Key_F17},       {79, Qt::Key_F18},
        {80, Qt::Key_F19},    {90, Qt::Key_F20},
    };
    return table;
}

// Shifted symbols of the ANSI keyboard → the Qt key of their key.
const QHash<int, int>& shiftedSymbols() {
    static const QHash<int, int> symbols{
        {Qt::Key_Exclam, Qt::Key_1},
        {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},
        {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},
        {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus},
        {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
        {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Bar, Qt::Key_Backslash},
        {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
        {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period},
        {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
        {Qt::Key_Backtab, Qt::Key_Tab},
    };
    return symbols;
}

const QHash<int, QString>& functionKeyNames() {
    static const QHash<int, QString> names{
        {122, u"F1"_s},  {120, u"F2"_s},  {99, u"F3"_s},   {118, u"F4"_s},  {96, u"F5"_s},
        {97, u"F6"_s},   {98, u"F7"_s},   {100, u"F8"_s},  {101, u"F9"_s},  {109, u"F10"_s},
        {103, u"F11"_s}, {111, u"F12"_s}, {105, u"F13"_s}, {107, u"F14"_s}, {113, u"F15"_s},
        {106, u"F16"_s}, {64, u"F17"_s},  {79, u"F18"_s},  {80, u"F19"_s},  {90, u"F20"_s},
    };
    return names;
}

const QHash<int, QString>& specialKeyNames() {
    static const QHash<int, QString> names{
        {49, u"Space"_s}, {36, u"↩"_s},  {48, u"⇥"_s},  {51, u"⌫"_s},  {117, u"⌦"_s},
        {53, u"⎋"_s},     {123, u"←"_s}, {124, u"→"_s}, {126, u"↑"_s}, {125, u"↓"_s},
        {115, u"↖"_s},    {119, u"↘"_s}, {116, u"⇞"_s}, {121, u"⇟"_s},
    };
    return names;
}

constexpr int modifierMask =
    Shortcut::controlKey | Shortcut::optionKey | Shortcut::shiftKey | Shortcut::commandKey;

} // namespace

std::optional<int> qtKeyForKeyCode(int keyCode) {
    for (const auto& [code, key] : keyTable())
        if (code == keyCode) return key;
    return std::nullopt;
}

std::optional<int> keyCodeForQtKey(int qtKey) {
    const int key = shiftedSymbols().value(qtKey, qtKey);
    for (const auto& [code, k] : keyTable())
        if (k == key) return code;
    return std::nullopt;
}

bool isFunctionKey(int keyCode) {
    return functionKeyNames().contains(keyCode);
}

std::optional<QString> keyName(int keyCode) {
    if (const auto it = functionKeyNames().constFind(keyCode); it != functionKeyNames().cend()) return *it;
    if (const auto it = specialKeyNames().constFind(keyCode); it != specialKeyNames().cend()) return *it;
    const auto key = qtKeyForKeyCode(keyCode);
    // Printable keys: Qt's key value is the character itself.
    if (key && *key > 0x20 && *key < 0x7f) return QString(QChar(*key)).toUpper();
    return std::nullopt;
}

QString shortcutDisplay(int keyCode, int carbonModifiers, const QString& characters) {
    QString text;
    if (carbonModifiers & Shortcut::controlKey) text += u"⌃"_s;
    if (carbonModifiers & Shortcut::optionKey) text += u"⌥"_s;
    if (carbonModifiers & Shortcut::shiftKey) text += u"⇧"_s;
    if (carbonModifiers & Shortcut::commandKey) text += u"⌘"_s;
    if (const auto name = keyName(keyCode))
        text += *name;
    else if (!characters.isEmpty())
        text += characters.toUpper();
    else
        text += u"?"_s;
    return text;
}

std::optional<Shortcut> shortcutFromKeyPress(int keyCode, int carbonModifiers, const QString& characters) {
    const int modifiers = carbonModifiers & modifierMask;
    const bool held = modifiers & (Shortcut::controlKey | Shortcut::optionKey | Shortcut::commandKey);
    if (!held && !isFunctionKey(keyCode)) return std::nullopt;
    return Shortcut{keyCode, modifiers, shortcutDisplay(keyCode, modifiers, characters)};
}

bool isUsable(const Shortcut& shortcut) {
    return qtKeyForKeyCode(shortcut.keyCode) && !(shortcut.carbonModifiers & ~modifierMask);
}

} // namespace auralens

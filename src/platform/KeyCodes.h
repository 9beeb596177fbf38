#pragma once

#include "platform/Shortcut.h"

#include <QString>
#include <Qt>

#include <optional>

namespace auralens {

// The stored shortcut keeps the key code of the key's position on an ANSI keyboard (the convention of
// the settings file, shared with the other platforms). These functions translate between that code and
// Qt's key values; platform hot-key services translate Qt keys further into their own key symbols.
//
// Keys of the numeric keypad are Qt keys combined with Qt::KeypadModifier (as QKeyCombination has it).

// The Qt key of a stored key code; nothing for a code without a key we can grab (modifier keys, codes
// no keyboard sends).
std::optional<int> qtKeyForKeyCode(int keyCode);

// The key code of a Qt key, as a key event reports it. Shifted punctuation of a US layout (for example
// Qt::Key_Exclam for Shift+1) maps to the key that produces it, and Qt::Key_Backtab to Tab. A key
// combined with Qt::KeypadModifier gives its keypad code when the keypad has that key.
std::optional<int> keyCodeForQtKey(int qtKey);

// Carbon modifier mask ↔ Qt modifiers. On Linux command is Super (Qt's Meta), option is Alt and control
// is Ctrl; Qt on macOS already calls command "Control", so the mapping is the identity of meaning there.
int carbonModifiersForQt(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtModifiersForCarbon(int carbonModifiers);

// The name of a key in a shortcut's display text: "F1"…"F20", the special keys ("Space", "↩", "⇥",
// "⌫", "⌦", "⎋", arrows, "↖", "↘", "⇞", "⇟"), else the key's character upper-cased; empty when the code
// has none.
QString keyName(int keyCode);

// The key's XKB key symbol name ("i", "space", "F5", "Left"), as Linux desktops spell keys in their
// shortcut settings and the desktop portal in its triggers; nothing for keys without a common name
// (keypad keys, most punctuation).
std::optional<QString> keySymbolName(int keyCode);

// The display text of a shortcut: the held modifiers in the order control, option, shift, command,
// then the key's name ("?" when the key has none). On Linux the modifiers read "Ctrl", "Alt", "Shift",
// "Super" joined by "+" (Shift+Super+Space); on macOS they are the usual glyphs (⇧⌘Space).
QString shortcutDisplayText(int keyCode, int carbonModifiers);

// A shortcut from a key press while the shortcut recorder listens. Nothing when the press is not
// acceptable: no control, option or command held and the key is not a function key (Shift alone is not
// enough), or the key has no stored key code. `text` is the event's text, used for the key's name when
// the key code table gives none.
std::optional<Shortcut> shortcutFromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers,
                                             const QString& text = {});

} // namespace auralens

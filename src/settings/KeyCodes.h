#pragma once

#include "settings/Shortcut.h"

#include <QString>

#include <optional>

namespace auralens {

// The stored shortcut keeps the virtual key codes of the ANSI keyboard; these map them to Qt's keys
// (and so to the X keysyms of the keys' unshifted symbols) and back. A shifted symbol ("!", "A")
// maps to the code of its key.
std::optional<int> qtKeyForKeyCode(int keyCode);
std::optional<int> keyCodeForQtKey(int qtKey);

// The name of a key in a shortcut's text: the function-key and special-key tables, else the key's
// unshifted character upper-cased; none when the key has no name.
std::optional<QString> keyName(int keyCode);
bool isFunctionKey(int keyCode);

// The display text of a combination: ⌃ ⌥ ⇧ ⌘ for the modifiers held, in this order, then the key's
// name (`characters` upper-cased when the tables have none, else "?").
QString shortcutDisplay(int keyCode, int carbonModifiers, const QString& characters = {});

// A shortcut from a key press: only with Control, Option or Command held, or for a function key.
std::optional<Shortcut> shortcutFromKeyPress(int keyCode, int carbonModifiers,
                                             const QString& characters = {});

// Whether a stored shortcut names a key of the table and nothing but the four modifiers.
bool isUsable(const Shortcut& shortcut);

} // namespace auralens

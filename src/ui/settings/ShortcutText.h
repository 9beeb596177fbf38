#pragma once

#include <QString>

namespace auralens::ui {

// Shortcut texts keep the modifier glyphs of the stored form (⌃ ⌥ ⇧ ⌘); on this desktop the keys
// go by their names.
namespace ShortcutText {

// "⌃⌥K" → "Ctrl+Alt+K", "⇧⌘Space" → "Shift+Super+Space".
QString readable(const QString& display);
// Every glyph in a sentence by its name: "Add ⌘, ⌥ or ⌃" → "Add Super, Alt or Ctrl".
QString withKeyNames(const QString& sentence);

} // namespace ShortcutText

} // namespace auralens::ui

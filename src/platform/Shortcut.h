#pragma once

#include <QMetaType>
#include <QString>

namespace auralens {

// A global shortcut in the stored convention: a macOS virtual key code and a Carbon modifier mask
// (command 0x100, shift 0x200, option 0x800, control 0x1000); the platform maps them to its keys.
struct Shortcut {
    int keyCode = 0;
    int carbonModifiers = 0;
    QString display;

    static constexpr int commandKey = 0x100;
    static constexpr int shiftKey = 0x200;
    static constexpr int optionKey = 0x800;
    static constexpr int controlKey = 0x1000;

    // ⇧⌘Space
    static Shortcut defaultShortcut();

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

} // namespace auralens

Q_DECLARE_METATYPE(auralens::Shortcut)

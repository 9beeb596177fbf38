#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <set>

using namespace auralens;

namespace {

const QString upArrow = QStringLiteral("↑");

constexpr int keypad(int key) {
    return key | int(Qt::KeypadModifier);
}

} // namespace

TEST(KeyCodesTest, EveryStoredKeyCodeRoundTripsThroughItsQtKey) {
    std::set<int> qtKeys;
    int known = 0;
    for (int keyCode = 0; keyCode < 128; ++keyCode) {
        const std::optional<int> qtKey = qtKeyForKeyCode(keyCode);
        if (!qtKey) continue;
        ++known;
        EXPECT_TRUE(qtKeys.insert(*qtKey).second) << "two key codes share Qt key " << *qtKey;
        EXPECT_EQ(keyCodeForQtKey(*qtKey), keyCode) << "key code " << keyCode;
    }
    // 26 letters, 10 digits, 11 punctuation keys, section, 15 special, 20 function, 3 volume, 18 keypad
    EXPECT_EQ(known, 104);
    // Modifier keys and codes without a key are not keys a shortcut can use.
    for (int keyCode : {54, 55, 56, 57, 58, 59, 63, 128, -1})
        EXPECT_FALSE(qtKeyForKeyCode(keyCode)) << keyCode;
}

TEST(KeyCodesTest, KnownKeysHaveTheirPositionCodes) {
    struct Case {
        int qtKey;
        int keyCode;
    };
    const Case cases[] = {
        {Qt::Key_A, 0},
        {Qt::Key_Z, 6},
        {Qt::Key_Space, 49},
        {Qt::Key_Escape, 53},
        {Qt::Key_Return, 36},
        {Qt::Key_Left, 123},
        {Qt::Key_Right, 124},
        {Qt::Key_Down, 125},
        {Qt::Key_Up, 126},
        {Qt::Key_F1, 122},
        {Qt::Key_F20, 90},
        {Qt::Key_Delete, 117},
        {Qt::Key_Backspace, 51},
        {Qt::Key_QuoteLeft, 50},
        {Qt::Key_5, 23},
        {Qt::Key_6, 22},
        // what a key event reports with Shift held on a US layout, and PC keys without their own code
        {Qt::Key_Exclam, 18},
        {Qt::Key_Plus, 24},
        {Qt::Key_Question, 44},
        {Qt::Key_Backtab, 48},
        {Qt::Key_Insert, 114},
        // the keypad has its own codes; a key it lacks is the main key
        {keypad(Qt::Key_5), 87},
        {keypad(Qt::Key_Enter), 76},
        {keypad(Qt::Key_Home), 115},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyCodeForQtKey(c.qtKey), c.keyCode) << std::hex << c.qtKey;
    EXPECT_FALSE(keyCodeForQtKey(Qt::Key_Launch0));
    EXPECT_FALSE(keyCodeForQtKey(Qt::Key_Shift));
}

TEST(KeyCodesTest, ModifierMasksMapBothWays) {
    for (int mask = 0; mask <= 0x1F00; mask += 0x100) {
        const int carbon =
            mask & (Shortcut::commandKey | Shortcut::shiftKey | Shortcut::optionKey | Shortcut::controlKey);
        EXPECT_EQ(carbonModifiersForQt(qtModifiersForCarbon(carbon)), carbon) << carbon;
    }
#ifndef Q_OS_MACOS
    EXPECT_EQ(qtModifiersForCarbon(Shortcut::commandKey), Qt::MetaModifier);
    EXPECT_EQ(qtModifiersForCarbon(Shortcut::controlKey), Qt::ControlModifier);
    EXPECT_EQ(qtModifiersForCarbon(Shortcut::optionKey), Qt::AltModifier);
#endif
    // Keypad and group-switch bits are no modifiers of a shortcut.
    EXPECT_EQ(carbonModifiersForQt(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0);
}

#ifndef Q_OS_MACOS
TEST(KeyCodesTest, KeyPressesMakeShortcutsOrAreRejected) {
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<Shortcut> expected;
    };
    const Case cases[] = {
        // Shift alone is not enough; a plain key neither
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), std::nullopt},
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), std::nullopt},
        {Qt::Key_A, Qt::AltModifier, QStringLiteral("a"), Shortcut{0, 0x800, QStringLiteral("Alt+A")}},
        // function keys need no modifier
        {Qt::Key_F5, Qt::NoModifier, {}, Shortcut{96, 0, QStringLiteral("F5")}},
        {Qt::Key_Up,
         Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
         {},
         Shortcut{126, 0x1B00, QStringLiteral("Ctrl+Alt+Shift+Super+") + upArrow}},
        // the default shortcut
        {Qt::Key_Space, Qt::ShiftModifier | Qt::MetaModifier, QStringLiteral(" "),
         Shortcut{49, 768, QStringLiteral("Shift+Super+Space")}},
        // Shift+1 reports "!", the shortcut is the 1 key's
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("!"),
         Shortcut{18, 0x1200, QStringLiteral("Ctrl+Shift+1")}},
        // Ctrl+letter text is a control character, never the name
        {Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"),
         Shortcut{40, 0x1000, QStringLiteral("Ctrl+K")}},
        // a key without a name and without characters
        {Qt::Key_VolumeUp, Qt::ControlModifier, {}, Shortcut{72, 0x1000, QStringLiteral("Ctrl+?")}},
        // keypad keys keep their own code
        {Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, QStringLiteral("5"),
         Shortcut{87, 0x1000, QStringLiteral("Ctrl+5")}},
        // a key no stored code can hold
        {Qt::Key_Launch0, Qt::ControlModifier, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.qtKey));
        const std::optional<Shortcut> made = shortcutFromKeyPress(c.qtKey, c.modifiers, c.text);
        ASSERT_EQ(made.has_value(), c.expected.has_value());
        if (made) {
            EXPECT_EQ(made->keyCode, c.expected->keyCode);
            EXPECT_EQ(made->carbonModifiers, c.expected->carbonModifiers);
            EXPECT_EQ(made->display, c.expected->display);
        }
    }
}

TEST(KeyCodesTest, DisplayTextOfStoredShortcuts) {
    EXPECT_EQ(shortcutDisplayText(49, 768), QStringLiteral("Shift+Super+Space"));
    EXPECT_EQ(shortcutDisplayText(122, 0), QStringLiteral("F1"));
    EXPECT_EQ(shortcutDisplayText(53, Shortcut::controlKey), QStringLiteral("Ctrl+⎋"));
    EXPECT_EQ(shortcutDisplayText(42, Shortcut::optionKey), QStringLiteral("Alt+\\"));
    EXPECT_EQ(shortcutDisplayText(200, Shortcut::commandKey), QStringLiteral("Super+?"));
}
#endif

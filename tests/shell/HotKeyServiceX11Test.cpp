// Real key grabs on the test's X server, pressed with xdotool.
#include "common/TestSupport.h"

#include "platform/HotKey.h"
#include "platform/Shortcut.h"
#include "platform/linux/HotKeyServiceX11.h"

#include <QProcess>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

using namespace auralens;

namespace {

void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

class HotKeyServiceX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!service.isAvailable()) GTEST_SKIP() << "needs the xcb platform (run under with-services.sh)";
    }
    HotKeyServiceX11 service;
};

} // namespace

TEST_F(HotKeyServiceX11Test, GrabbedCombinationsFireWithAndWithoutNumLockAndAreReleased) {
    int fired = 0;
    int spaceFired = 0;
    {
        HotKey shortcut(service, 49, Shortcut::shiftKey | Shortcut::commandKey, [&] { ++fired; });
        HotKey escape(service, 53, 0, [&] { ++spaceFired; });
        ASSERT_TRUE(shortcut.isRegistered());
        ASSERT_TRUE(escape.isRegistered());
        xdotool({QStringLiteral("key"), QStringLiteral("shift+super+space")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 3000));
        // Other modifiers are another combination.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+super+space")});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return spaceFired == 1; }, 3000));
        EXPECT_EQ(fired, 1);
        // Num Lock on must not disable the shortcut.
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
        xdotool({QStringLiteral("key"), QStringLiteral("shift+super+space")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 3000));
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    }
    // Released: another client may take the combination now.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* escape = xcb_key_symbols_get_keycode(symbols, XK_Escape);
    xcb_generic_error_t* error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, 0, escape[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    free(error);

    // Now that the other client holds Escape, our grab fails and says so; nothing half-grabbed stays.
    HotKey taken(service, 53, 0, [] {});
    EXPECT_FALSE(taken.isRegistered());
    // Released and confirmed by a round trip: a bare disconnect frees the grab only once the server
    // has noticed the closed connection, which may come after our next request.
    error = xcb_request_check(other, xcb_ungrab_key_checked(other, escape[0], root, 0));
    EXPECT_EQ(error, nullptr);
    free(error);
    free(escape);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(other);
    HotKey again(service, 53, 0, [] {});
    EXPECT_TRUE(again.isRegistered());
}

TEST_F(HotKeyServiceX11Test, KeysWithoutAnXKeyAreRefused) {
    HotKey modifierKey(service, 56, 0, [] {}); // the shift key itself
    EXPECT_FALSE(modifierKey.isRegistered());
    HotKey unknown(service, 250, 0, [] {});
    EXPECT_FALSE(unknown.isRegistered());
}

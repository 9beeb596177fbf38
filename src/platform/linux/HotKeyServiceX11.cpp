#include "platform/linux/HotKeyServiceX11.h"

#include "support/Timing.h"

#include "platform/KeyCodes.h"
#include "platform/Shortcut.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <optional>

namespace auralens {

namespace {

// The X key symbol of a Qt key (possibly combined with Qt::KeypadModifier).
std::optional<xcb_keysym_t> keysymForQtKey(int qtKey) {
    const bool keypad = qtKey & Qt::KeypadModifier;
    const int key = qtKey & ~Qt::KeypadModifier;
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return XK_KP_0 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Period:
            return XK_KP_Decimal;
        case Qt::Key_Asterisk:
            return XK_KP_Multiply;
        case Qt::Key_Plus:
            return XK_KP_Add;
        case Qt::Key_Minus:
            return XK_KP_Subtract;
        case Qt::Key_Slash:
            return XK_KP_Divide;
        case Qt::Key_Enter:
            return XK_KP_Enter;
        case Qt::Key_Equal:
            return XK_KP_Equal;
        case Qt::Key_Clear:
            return XK_Clear;
        default:
            return std::nullopt;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
    // Latin-1 punctuation and digits share their codes with their key symbols.
    if ((key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) || key == Qt::Key_section)
        return xcb_keysym_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Help:
        return XK_Help;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_PageUp:
        return XK_Prior;
    case Qt::Key_PageDown:
        return XK_Next;
    case Qt::Key_VolumeUp:
        return XF86XK_AudioRaiseVolume;
    case Qt::Key_VolumeDown:
        return XF86XK_AudioLowerVolume;
    case Qt::Key_VolumeMute:
        return XF86XK_AudioMute;
    default:
        return std::nullopt;
    }
}

} // namespace

HotKeyServiceX11::HotKeyServiceX11() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    connection_ = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) {
        connection_ = nullptr;
        return;
    }
    root_ = screens.data->root;
    symbols_ = xcb_key_symbols_alloc(connection_);
    readModifierMapping();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

HotKeyServiceX11::~HotKeyServiceX11() {
    if (!connection_) return;
    for (const Grab& grab : std::as_const(grabs_))
        ungrab(grab);
    xcb_flush(connection_);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_key_symbols_free(symbols_);
}

void HotKeyServiceX11::readModifierMapping() {
    numLockMask_ = 0;
    superMask_ = 0;
    altMask_ = 0;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (reply) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        auto holds = [&](int modifier, xcb_keysym_t keysym) {
            xcb_keycode_t* wanted = xcb_key_symbols_get_keycode(symbols_, keysym);
            bool found = false;
            for (int i = 0; wanted && i < perModifier && !found; ++i)
                for (const xcb_keycode_t* w = wanted; *w != XCB_NO_SYMBOL && !found; ++w)
                    found = codes[modifier * perModifier + i] == *w;
            std::free(wanted);
            return found;
        };
        // Modifiers 3 to 7 are Mod1 … Mod5; which of them means what is up to the keymap.
        for (int modifier = 3; modifier < 8; ++modifier) {
            const quint16 mask = quint16(1 << modifier);
            if (holds(modifier, XK_Num_Lock)) numLockMask_ |= mask;
            if (holds(modifier, XK_Super_L) || holds(modifier, XK_Super_R)) superMask_ |= mask;
            if (holds(modifier, XK_Alt_L) || holds(modifier, XK_Alt_R) || holds(modifier, XK_Meta_L))
                altMask_ |= mask;
        }
        std::free(reply);
    }
    // The usual layout when the keymap names none.
    if (!superMask_) superMask_ = XCB_MOD_MASK_4;
    if (!altMask_) altMask_ = XCB_MOD_MASK_1;
    if (!numLockMask_) numLockMask_ = XCB_MOD_MASK_2;
    superMask_ &= ~numLockMask_;
}

QList<quint16> HotKeyServiceX11::lockVariants() const {
    return {0, quint16(XCB_MOD_MASK_LOCK), numLockMask_, quint16(XCB_MOD_MASK_LOCK | numLockMask_)};
}

bool HotKeyServiceX11::registerHotKey(quint32 id, int keyCode, int carbonModifiers) {
    if (!connection_) return false;
    unregisterHotKey(id);
    Grab entry{id, keyCode, carbonModifiers, {}, 0};
    if (!grab(entry)) return false;
    grabs_.insert(id, entry);
    return true;
}

bool HotKeyServiceX11::grab(Grab& entry) {
    const std::optional<int> qtKey = qtKeyForKeyCode(entry.keyCode);
    const std::optional<xcb_keysym_t> keysym = qtKey ? keysymForQtKey(*qtKey) : std::nullopt;
    if (!keysym) return false;
    quint16 modifiers = 0;
    if (entry.carbonModifiers & Shortcut::shiftKey) modifiers |= XCB_MOD_MASK_SHIFT;
    if (entry.carbonModifiers & Shortcut::controlKey) modifiers |= XCB_MOD_MASK_CONTROL;
    if (entry.carbonModifiers & Shortcut::optionKey) modifiers |= altMask_;
    if (entry.carbonModifiers & Shortcut::commandKey) modifiers |= superMask_;
    entry.modifiers = modifiers;
    entry.keycodes.clear();
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, *keysym);
    for (const xcb_keycode_t* c = codes; c && *c != XCB_NO_SYMBOL; ++c)
        if (!entry.keycodes.contains(*c)) entry.keycodes << *c;
    std::free(codes);
    if (entry.keycodes.isEmpty()) return false;

    QList<xcb_void_cookie_t> cookies;
    for (quint8 keycode : std::as_const(entry.keycodes))
        for (quint16 locks : lockVariants())
            cookies << xcb_grab_key_checked(connection_, 1, root_, modifiers | locks, keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool ok = true;
    for (const xcb_void_cookie_t& cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) ungrab(entry); // nothing half-grabbed stays behind
    return ok;
}

void HotKeyServiceX11::ungrab(const Grab& entry) {
    for (quint8 keycode : entry.keycodes)
        for (quint16 locks : lockVariants())
            xcb_ungrab_key(connection_, keycode, root_, entry.modifiers | locks);
    xcb_flush(connection_);
}

void HotKeyServiceX11::unregisterHotKey(quint32 id) {
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    if (connection_) ungrab(*it);
    grabs_.erase(it);
}

bool HotKeyServiceX11::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        // The keyboard changed: key codes and modifier bits may mean something else now.
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        xcb_refresh_keyboard_mapping(symbols_, mapping);
        for (const Grab& entry : std::as_const(grabs_))
            ungrab(entry);
        readModifierMapping();
        for (auto it = grabs_.begin(); it != grabs_.end(); ++it)
            grab(*it);
        return false;
    }
    if (type != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (press->event != root_) return false;
    const quint16 state = press->state & ~(XCB_MOD_MASK_LOCK | numLockMask_) &
                          (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask_ | superMask_);
    for (const Grab& entry : std::as_const(grabs_)) {
        if (entry.modifiers == state && entry.keycodes.contains(press->detail)) {
            const quint32 id = entry.id;
            timing::mark("key", QString::number(press->detail));
            pressed(id); // may change grabs_
            return true;
        }
    }
    return false;
}

} // namespace auralens

// The Wayland scene's keyboard and mouse: one virtual keyboard (with one keymap for its whole life, so
// no key is lost to a keymap change between presses) and one virtual pointer on a wlroots compositor.
// Reads commands from standard input, one a line, and answers "ok" once the compositor has them:
//   key shift+super+a        press the keys in order, release them in reverse order
//   click X Y                move to (X, Y) on the output and click the left button
//   move X Y                 move there only
// The output's size comes from the arguments: wayland-input WIDTH HEIGHT.
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* keyboardManager;
static struct zwlr_virtual_pointer_manager_v1* pointerManager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keyboardManager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        pointerManager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

static uint32_t now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static struct xkb_keymap* keymap;
static struct xkb_state* state;
static struct zwp_virtual_keyboard_v1* keyboard;

struct Lookup {
    xkb_keysym_t sym;
    xkb_keycode_t found;
};

// The first key that gives the symbol on its first shift level.
static void findKey(struct xkb_keymap* map, xkb_keycode_t key, void* data) {
    struct Lookup* lookup = data;
    if (lookup->found) return;
    const xkb_keysym_t* syms;
    const int n = xkb_keymap_key_get_syms_by_level(map, key, 0, 0, &syms);
    for (int i = 0; i < n; ++i)
        if (syms[i] == lookup->sym) lookup->found = key;
}

static int evdevCode(const char* name) {
    if (!strcasecmp(name, "shift")) return KEY_LEFTSHIFT;
    if (!strcasecmp(name, "ctrl") || !strcasecmp(name, "control")) return KEY_LEFTCTRL;
    if (!strcasecmp(name, "alt")) return KEY_LEFTALT;
    if (!strcasecmp(name, "super")) return KEY_LEFTMETA;
    struct Lookup lookup = {xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE), 0};
    if (lookup.sym == XKB_KEY_NoSymbol) return -1;
    xkb_keymap_key_for_each(keymap, findKey, &lookup);
    return lookup.found ? (int)lookup.found - 8 : -1;
}

static void sendKey(int code, int pressed) {
    zwp_virtual_keyboard_v1_key(keyboard, now(), (uint32_t)code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state, (xkb_keycode_t)(code + 8), pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

static int pressCombo(char* combo) {
    int codes[8];
    int n = 0;
    for (char* part = strtok(combo, "+"); part && n < 8; part = strtok(NULL, "+")) {
        const int code = evdevCode(part);
        if (code < 0) return -1;
        codes[n++] = code;
    }
    for (int i = 0; i < n; ++i)
        sendKey(codes[i], 1);
    for (int i = n - 1; i >= 0; --i)
        sendKey(codes[i], 0);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wayland-input WIDTH HEIGHT\n");
        return 2;
    }
    const uint32_t width = (uint32_t)atoi(argv[1]);
    const uint32_t height = (uint32_t)atoi(argv[2]);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wayland-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !keyboardManager || !pointerManager) {
        fprintf(stderr, "wayland-input: the compositor offers no virtual keyboard or pointer\n");
        return 1;
    }

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        fprintf(stderr, "wayland-input: no keymap\n");
        return 1;
    }
    state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) return 1;
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    close(fd);
    free(text);
    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, seat);
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        int ok = 0;
        unsigned x, y;
        if (strncmp(line, "key ", 4) == 0) {
            ok = pressCombo(line + 4) == 0;
        } else if (sscanf(line, "click %u %u", &x, &y) == 2 || sscanf(line, "move %u %u", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
            if (line[0] == 'c') {
                zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
                zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            ok = 1;
        }
        if (wl_display_roundtrip(display) < 0) return 1;
        printf(ok ? "ok\n" : "error\n");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

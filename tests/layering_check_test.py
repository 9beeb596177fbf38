#!/usr/bin/env python3
"""The layering check finds what it is there to find: it runs scripts/check-layering.py over small
made-up trees (with the real docs/architecture.md table) and expects each kind of wrong include to be
named with its file, line and rule, and a tree that keeps the rules to pass."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CHECK = os.path.join(SOURCE, "scripts", "check-layering.py")
QT_HEADERS = os.environ.get("AURALENS_QT_HEADERS", "")


class LayeringCheck(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            shutil.copy(os.path.join(SOURCE, "docs", "architecture.md"), os.path.join(root, "docs"))
            for path, text in files.items():
                full = os.path.join(root, "src", path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            command = [sys.executable, CHECK, "--root", root, "--no-exceptions"]
            if QT_HEADERS:
                command += ["--qt-headers", QT_HEADERS]
            done = subprocess.run(command, capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_a_tree_that_keeps_the_rules_passes(self):
        code, output = self.run_check({
            "support/Text.h": "#pragma once\n#include <QString>\n",
            "decoding/Decoder.cpp": '#include "support/Text.h"\nextern "C" {\n#include <libavformat/avformat.h>\n}\n',
            "tagging/Writer.cpp": '#include "edit/Edit.h"\n#include <taglib/fileref.h>\n',
            "tagging/edit/Edit.h": '#include "support/Text.h"\n',
            "platform/Output.h": '#include "support/Text.h"\n',
            "platform/linux/OutputX11.cpp": '#include "platform/Output.h"\n#include <xcb/xcb.h>\n#include <unistd.h>\n',
            "ui/Window.cpp": '#include "tagging/edit/Edit.h"\n#include <QWidget>\n',
            "shell/main.cpp": '#include "platform/linux/OutputX11.h"\n#include <QApplication>\n#include <sys/stat.h>\n',
            "platform/linux/OutputX11.h": "#pragma once\n",
        })
        self.assertEqual(code, 0, output)

    def test_each_wrong_include_is_named_with_file_line_and_rule(self):
        cases = [
            # (file, its text, what the report must say)
            ("decoding/Up.cpp", '#include "x.h"\n#include "tagging/Writer.h"\n',
             "src/decoding/Up.cpp:2: includes tagging/Writer.h: decoding/ may include only"),
            ("platform/linux/MprisX.h", '#include "playback/Center.h"\n',
             "src/platform/linux/MprisX.h:1: includes playback/Center.h: platform/linux/ may include only "
             "platform, support"),
            ("panel/Model.cpp", "#include <QWidget>\n",
             "src/panel/Model.cpp:1: includes QWidget: QtWidgets only in ui/ and shell/"),
            ("cli/Info.cpp", "#include <QtWidgets/QLabel>\n",
             "src/cli/Info.cpp:1: includes QtWidgets/QLabel: QtWidgets only in ui/ and shell/"),
            ("tagging/Lock.cpp", "#include <sys/file.h>\n",
             "src/tagging/Lock.cpp:1: includes sys/file.h: X11, AT-SPI, GIO, D-Bus and POSIX-only headers"),
            ("ui/Keys.cpp", "#include <xcb/xcb.h>\n", "src/ui/Keys.cpp:1: includes xcb/xcb.h: X11"),
            ("playback/Bus.cpp", "#include <QDBusConnection>\n", "src/playback/Bus.cpp:1: includes QDBusConnection"),
            ("shell/Tray.cpp", "#include <gio/gio.h>\n", "src/shell/Tray.cpp:1: includes gio/gio.h"),
            ("inspection/Probe.cpp", "#include <libavcodec/avcodec.h>\n",
             "src/inspection/Probe.cpp:1: includes libavcodec/avcodec.h: FFmpeg only in decoding/"),
            ("inspection/Facts.cpp", '#include "decoding/FFmpegSupport.h"\n',
             "src/inspection/Facts.cpp:1: includes decoding/FFmpegSupport.h: FFmpeg's types stay in decoding/"),
            ("panel/Tags.cpp", "#include <taglib/fileref.h>\n",
             "src/panel/Tags.cpp:1: includes taglib/fileref.h: TagLib only in tagging/"),
            ("panel/Player.cpp", '#include "playback/engine/AudioSinkOutput.h"\n',
             "src/panel/Player.cpp:1: includes playback/engine/AudioSinkOutput.h: real devices are "
             "constructed only in the executables' main"),
            ("ui/Panel.cpp", '#include "platform/linux/MprisX.h"\n',
             "src/ui/Panel.cpp:1: includes platform/linux/MprisX.h: ui/ may include only"),
            ("shell/Delegate.cpp", '#include "platform/linux/MprisX.h"\n',
             "src/shell/Delegate.cpp:1: includes platform/linux/MprisX.h"),
            ("gadgets/Thing.cpp", '#include "support/Text.h"\n',
             "src/gadgets/Thing.cpp:1: the folder gadgets/ has no row"),
        ]
        files = {
            "support/Text.h": "", "decoding/x.h": "", "tagging/Writer.h": "", "playback/Center.h": "",
            "decoding/FFmpegSupport.h": "", "playback/engine/AudioSinkOutput.h": "",
        }
        files.update({path: text for path, text, _ in cases})
        files["shell/main.cpp"] = ('#include "platform/linux/MprisX.h"\n'
                                   '#include "playback/engine/AudioSinkOutput.h"\n#include <unistd.h>\n')
        code, output = self.run_check(files)
        self.assertEqual(code, 1, output)
        for path, _, expected in cases:
            with self.subTest(path):
                self.assertIn(expected, output)
        # The executables' main may wire the Linux forms and the device in; a local header is no arrow.
        self.assertNotIn("src/decoding/Up.cpp:1", output)
        self.assertNotIn("src/shell/main.cpp", output)

    def test_a_cycle_between_folders_names_both_arrows(self):
        code, output = self.run_check({
            "tagging/Writer.cpp": '#include "edit/Surgical.h"\n',
            "tagging/Pictures.h": "#pragma once\n",
            "tagging/edit/Surgical.h": '#pragma once\n\n#include "tagging/Pictures.h"\n',
        })
        self.assertEqual(code, 1, output)
        self.assertIn("include cycle between the folders tagging ⇄ tagging/edit", output)
        self.assertIn("src/tagging/Writer.cpp:1 includes edit/Surgical.h", output)
        self.assertIn("src/tagging/edit/Surgical.h:3 includes tagging/Pictures.h", output)

    def test_the_real_tree_lists_no_stale_exception(self):
        done = subprocess.run([sys.executable, CHECK, "--root", SOURCE] +
                              (["--qt-headers", QT_HEADERS] if QT_HEADERS else []),
                              capture_output=True, text=True)
        self.assertNotIn("matches nothing any more", done.stdout)


if __name__ == "__main__":
    unittest.main()

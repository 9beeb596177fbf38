#!/usr/bin/env python3
"""Keeps i18n/auralens_*.ts in step with the keys the code marks with L10N(...).

lupdate extracts the keys (L10N is declared to it as an alias of tr, so a second argument is the
translator comment); every key is then kept in the one context "Auralens" that the Localizer looks
up. Existing translations are kept, new keys are added as unfinished, keys no longer in the code are
dropped.

auralens_en.ts is not a translation but the English display table: the keys are the product's
English texts as first written, and where a key says what only another platform calls a thing
("Finder", "Applications folder", "disk image") the table holds the words a Linux desktop uses. It
holds only those keys; the Localizer reads it whenever the texts are shown in English.

  update-translations.py            rewrite the .ts files
  update-translations.py --check    exit 1 when a key is missing or untranslated, or when a text
                                    shown in English still uses another platform's words (the tests)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTEXT = "Auralens"
# The English display table: only the keys whose wording differs on this platform.
DISPLAY_TABLE = "auralens_en.ts"
# Words that name another platform's parts; a key using one needs a line in the display table.
FOREIGN_WORDS = re.compile(r"\bFinder\b|\bApplications [Ff]older\b|\bdisk image\b|\bDock\b|\bmenu bar\b")


def extract(lupdate):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "keys.ts")
        subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none",
                        "-tr-function-alias", "tr+=L10N", "-extensions", "cpp,h",
                        os.path.join(ROOT, "src"), "-ts", out],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keys = []
        seen = set()
        for message in ET.parse(out).getroot().iter("message"):
            source = message.findtext("source") or ""
            comment = message.findtext("comment") or ""
            if (source, comment) not in seen:
                seen.add((source, comment))
                keys.append((source, comment))
        return keys


def read_translations(path):
    table = {}
    for message in ET.parse(path).getroot().iter("message"):
        translation = message.find("translation")
        finished = translation is not None and translation.get("type") not in ("unfinished", "vanished", "obsolete")
        key = (message.findtext("source") or "", message.findtext("comment") or "")
        table[key] = (translation.text or "" if translation is not None else "", finished)
    return table


def read_language(path):
    return ET.parse(path).getroot().get("language") or ""


def write(path, language, keys, table):
    def esc(text):
        return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                .replace('"', "&quot;").replace("'", "&apos;"))
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             f'<TS version="2.1" language="{language}">', "<context>", f"    <name>{CONTEXT}</name>"]
    for source, comment in sorted(keys, key=lambda k: (k[0].lower(), k[0], k[1])):
        text, finished = table.get((source, comment), ("", False))
        lines.append("    <message>")
        lines.append(f"        <source>{esc(source)}</source>")
        if comment:
            lines.append(f"        <comment>{esc(comment)}</comment>")
        attr = "" if finished else ' type="unfinished"'
        lines.append(f"        <translation{attr}>{esc(text)}</translation>")
        lines.append("    </message>")
    lines += ["</context>", "</TS>", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def display_table(path, keys, table, check):
    """Checks or rewrites the English display table; returns True when the check failed."""
    name = os.path.basename(path)
    failed = False
    if check:
        for key in sorted(set(table) - set(keys)):
            print(f"{name}: wording of a key the code no longer has: {key[0]!r}")
            failed = True
        for key in keys:
            text, finished = table.get(key, (key[0], True))
            if not finished or not text:
                print(f"{name}: no English wording for {key[0]!r}")
                failed = True
            elif FOREIGN_WORDS.search(text):
                print(f"{name}: {text!r} is shown in English with another platform's words; "
                      f"give it this platform's wording in {name}")
                failed = True
    else:
        kept = [key for key in keys if key in table]
        write(path, "en", kept, table)
        print(f"{name}: {len(kept)} keys with this platform's English wording")
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--lupdate", default=shutil.which("lupdate") or "/usr/lib/qt6/bin/lupdate")
    args = parser.parse_args()
    keys = extract(args.lupdate)
    failed = False
    i18n = os.path.join(ROOT, "i18n")
    for name in sorted(os.listdir(i18n)):
        if not (name.startswith("auralens_") and name.endswith(".ts")):
            continue
        path = os.path.join(i18n, name)
        language = name[len("auralens_"):-3]
        language = {"de": "de_DE"}.get(language, language)
        table = read_translations(path)
        if name == DISPLAY_TABLE:
            failed |= display_table(path, keys, table, args.check)
            continue
        if args.check:
            for key in keys:
                text, finished = table.get(key, ("", False))
                if not finished or not text:
                    print(f"{name}: no translation for {key[0]!r}" + (f" ({key[1]})" if key[1] else ""))
                    failed = True
            extra = set(table) - set(keys)
            for key in sorted(extra):
                print(f"{name}: translation of a key the code no longer has: {key[0]!r}")
                failed = True
        else:
            write(path, language, keys, table)
            missing = sum(1 for k in keys if not table.get(k, ("", False))[1])
            print(f"{name}: {len(keys)} keys, {missing} to translate")
    if args.check:
        print(f"{len(keys)} keys checked" + ("" if failed else ", all translated"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

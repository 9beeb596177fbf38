#!/usr/bin/env python3
"""A git merge driver for Qt Linguist files: the result holds every message of both sides.

  git config merge.ts.driver 'scripts/merge-ts.py %A %O %B'   (with "*.ts merge=ts" in .gitattributes)

A key translated on one side only keeps that translation; where both sides translated it differently,
ours wins. The result is written sorted in the one context the application uses.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from importlib import import_module

ut = import_module("update-translations")


def main():
    ours, _base, theirs = sys.argv[1:4]
    table = {}
    for path in (theirs, ours):  # ours last, so it wins
        for key, (text, finished) in ut.read_translations(path).items():
            old = table.get(key)
            if old is None or finished or not old[1]:
                table[key] = (text, finished)
    ut.write(ours, ut.read_language(ours) or "de_DE", list(table), table)
    return 0


if __name__ == "__main__":
    sys.exit(main())

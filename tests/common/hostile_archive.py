#!/usr/bin/env python3
"""Writes a tar.xz update archive that tries one attack, for the unpacking and installer tests.

usage: hostile_archive.py KIND ARCHIVE [ARGUMENT…]

  dotdot                   Auralens/Info.json, then ../../evil
  absolute PATH            Auralens/Info.json, then a file at the absolute PATH
  symlink-write PATH       Auralens/escape -> PATH (absolute), then a file written to Auralens/escape
  symlink-dir PATH         Auralens/out -> PATH (a folder), then Auralens/out/evil
  symlink-chain            Auralens/here -> . and Auralens/up -> here/../.. (resolves above the archive)
  hardlink PATH            Auralens/passwd as a hard link to PATH
  device                   Auralens/null, a character device
  fifo                     Auralens/pipe, a fifo
  setuid                   Auralens/bin/tool with the set-user-ID bit
  bomb MEBIBYTES           Auralens/zeros, that many MiB of zeros (compresses to almost nothing)
  entries COUNT            Auralens/ with COUNT empty files
  garbage                  bytes that are no archive at all
"""
import io
import lzma
import sys
import tarfile


def info(name, kind=tarfile.REGTYPE, size=0, mode=0o644, link=""):
    item = tarfile.TarInfo(name)
    item.type = kind
    item.size = size
    item.mode = mode
    item.linkname = link
    return item


def add_file(tar, name, data=b"x", mode=0o644):
    tar.addfile(info(name, size=len(data), mode=mode), io.BytesIO(data))


class Zeros(io.RawIOBase):
    def __init__(self, size):
        self.left = size

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.left)
        buffer[:n] = bytes(n)
        self.left -= n
        return n


def main():
    kind, path = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    if kind == "garbage":
        with open(path, "wb") as out:
            out.write(b"\xfd7zXZ\x00 this is not an archive" * 100)
        return
    with lzma.open(path, "wb", preset=0) as raw, tarfile.open(fileobj=raw, mode="w|", format=tarfile.GNU_FORMAT) as tar:
        tar.addfile(info("Auralens", tarfile.DIRTYPE, mode=0o755))
        add_file(tar, "Auralens/Info.json",
                 b'{"CFBundleIdentifier":"com.tonewright.Auralens","CFBundleShortVersionString":"99.0"}')
        if kind == "dotdot":
            add_file(tar, "../../evil", b"evil")
        elif kind == "absolute":
            add_file(tar, args[0], b"evil")
        elif kind == "symlink-write":
            tar.addfile(info("Auralens/escape", tarfile.SYMTYPE, link=args[0]))
            add_file(tar, "Auralens/escape", b"evil")
        elif kind == "symlink-dir":
            tar.addfile(info("Auralens/out", tarfile.SYMTYPE, link=args[0]))
            add_file(tar, "Auralens/out/evil", b"evil")
        elif kind == "symlink-chain":
            tar.addfile(info("Auralens/here", tarfile.SYMTYPE, link="."))
            tar.addfile(info("Auralens/up", tarfile.SYMTYPE, link="here/../.."))
        elif kind == "hardlink":
            tar.addfile(info("Auralens/passwd", tarfile.LNKTYPE, link=args[0]))
        elif kind == "device":
            item = info("Auralens/null", tarfile.CHRTYPE)
            item.devmajor, item.devminor = 1, 3
            tar.addfile(item)
        elif kind == "fifo":
            tar.addfile(info("Auralens/pipe", tarfile.FIFOTYPE))
        elif kind == "setuid":
            tar.addfile(info("Auralens/bin", tarfile.DIRTYPE, mode=0o755))
            add_file(tar, "Auralens/bin/tool", b"#!/bin/sh\n", mode=0o4777)
        elif kind == "bomb":
            size = int(args[0]) << 20
            tar.addfile(info("Auralens/zeros", size=size), io.BufferedReader(Zeros(size)))
        elif kind == "entries":
            for i in range(int(args[0])):
                add_file(tar, "Auralens/f%06d" % i, b"")
        else:
            sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Audio files whose tag holds a great many items, for the tests and benchmarks of tag reading.

  huge_tags.py KIND COUNT AUDIO OUT

AUDIO is a short file of the kind's format without a tag of its own (MP3 for the ID3v2 kinds, FLAC
for xiph, M4A for mp4, MP3 for ape); OUT gets AUDIO with a tag of COUNT items of that KIND:

  txxx       ID3v2.3 user text frames with distinct descriptions (key17 = value17)
  comm       ID3v2.3 comment frames with distinct descriptions
  text       ID3v2.4 text frames, cycling through the 46,656 distinct frame ids T000…TZZZ
  same       ID3v2.3 user text frames that all have the same description
  xiph       FLAC Vorbis comments with distinct field names
  xiphmixed  FLAC Vorbis comments as a messy tagger leaves them: fields repeated in other cases,
             fields FFmpeg renames (TRACKNUMBER, ALBUMARTIST), comments without "=", UTF-8 values
  xiphcount  like xiph, but the block's count claims one comment more than it holds
  mp4        MP4 freeform (----) atoms with distinct names
  ape        APEv2 items with distinct keys, at the end of an MP3

The tags are laid out here byte by byte, so the writer is quick and independent of every reader.
"""
import struct
import sys

ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def synchsafe(n):
    return bytes(((n >> shift) & 0x7F) for shift in (21, 14, 7, 0))


def id3v2(version, frames):
    body = b"".join(frames)
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(body)) + body


def frame(version, fid, payload):
    size = synchsafe(len(payload)) if version == 4 else struct.pack(">I", len(payload))
    return fid.encode() + size + b"\0\0" + payload


def id3_tag(kind, count):
    if kind == "txxx":
        return id3v2(3, (frame(3, "TXXX", b"\0key%d\0value%d" % (i, i)) for i in range(count)))
    if kind == "same":
        return id3v2(3, (frame(3, "TXXX", b"\0key\0value%d" % i) for i in range(count)))
    if kind == "comm":
        return id3v2(3, (frame(3, "COMM", b"\0eng" + b"note%d\0text%d" % (i, i)) for i in range(count)))
    if kind == "text":
        def fid(i):
            i %= 36 ** 3
            return "T" + ALNUM[i // 1296] + ALNUM[i // 36 % 36] + ALNUM[i % 36]
        return id3v2(4, (frame(4, fid(i), b"\3value%d" % i) for i in range(count)))
    raise SystemExit("unknown kind " + kind)


def mixed_fields(count):
    fields = []
    for i in range(count):
        kind = i % 20
        if kind in (0, 1):
            fields.append(b"ARTIST=a%d" % i)
        elif kind == 2:
            fields.append(b"artist=b%d" % i)
        elif kind == 3:
            fields.append(b"TRACKNUMBER=%d" % i)
        elif kind == 4:
            fields.append(b"AlbumArtist=c%d" % i)
        elif kind == 5:
            fields.append(b"no equals sign %d" % i)
        elif kind == 6:
            fields.append(("TITLE=Ärger ☂ %d" % i).encode())
        else:
            fields.append(b"K%d=v%d" % (i % 700, i))
    return fields


def flac_with_comments(audio, count, fields=None, claimed=None):
    if not audio.startswith(b"fLaC"):
        raise SystemExit("AUDIO is no FLAC file")
    at, blocks, last = 4, [], False
    while not last:
        header = audio[at]
        last = bool(header & 0x80)
        size = int.from_bytes(audio[at + 1:at + 4], "big")
        if header & 0x7F not in (1, 4):  # padding and the old comments go
            blocks.append(bytearray(audio[at:at + 4 + size]))
        at += 4 + size
    vendor = b"huge_tags"
    if fields is None:
        fields = [b"FIELD%d=value%d" % (i, i) for i in range(count)]
    claimed = len(fields) if claimed is None else claimed
    comment = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", claimed)
    comment += b"".join(struct.pack("<I", len(f)) + f for f in fields)
    if len(comment) >= 1 << 24:
        raise SystemExit("too many comments for one FLAC block")
    for block in blocks:
        block[0] &= 0x7F
    blocks.append(bytearray(bytes([0x84]) + len(comment).to_bytes(3, "big") + comment))
    return b"fLaC" + b"".join(bytes(b) for b in blocks) + audio[at:]


def atom(name, body):
    return struct.pack(">I", 8 + len(body)) + name + body


def mp4_with_freeform(audio, count):
    def freeform(i):
        mean = atom(b"mean", b"\0\0\0\0com.apple.iTunes")
        name = atom(b"name", b"\0\0\0\0" + b"FIELD%d" % i)
        data = atom(b"data", b"\0\0\0\1\0\0\0\0" + b"value%d" % i)
        return atom(b"----", mean + name + data)
    ilst = atom(b"ilst", b"".join(freeform(i) for i in range(count)))
    hdlr = atom(b"hdlr", b"\0\0\0\0" + b"\0\0\0\0mdirappl" + b"\0" * 9)
    meta = atom(b"meta", b"\0\0\0\0" + hdlr + ilst)
    udta = atom(b"udta", meta)
    # The new udta goes at the end of moov; chunk offsets move only if moov stands before mdat.
    at = 0
    while at < len(audio):
        size, name = struct.unpack(">I4s", audio[at:at + 8])
        if name == b"moov":
            break
        at += size
    else:
        raise SystemExit("AUDIO has no moov atom")
    if audio.find(b"mdat") > at:
        raise SystemExit("AUDIO must have its mdat before its moov (ffmpeg without +faststart)")
    # The children of moov but an old udta, then the new udta; mdat comes first, so offsets stay.
    children, child = [], at + 8
    while child < at + size:
        length, name = struct.unpack(">I4s", audio[child:child + 8])
        if name != b"udta":
            children.append(audio[child:child + length])
        child += length
    return audio[:at] + atom(b"moov", b"".join(children) + udta) + audio[at + size:]


def ape_tag(count):
    items = b"".join(struct.pack("<II", len(b"value%d" % i), 0) + b"Field%d\0" % i + b"value%d" % i
                     for i in range(count))
    def header(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, len(items) + 32, count, flags) + b"\0" * 8
    return header(0xA0000000) + items + header(0x80000000)


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    kind, count, source, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    audio = open(source, "rb").read()
    if kind == "xiph":
        data = flac_with_comments(audio, count)
    elif kind == "xiphmixed":
        data = flac_with_comments(audio, count, mixed_fields(count))
    elif kind == "xiphcount":
        data = flac_with_comments(audio, count, claimed=count + 1)
    elif kind == "mp4":
        data = mp4_with_freeform(audio, count)
    elif kind == "ape":
        data = audio + ape_tag(count)
    else:
        data = id3_tag(kind, count) + audio
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

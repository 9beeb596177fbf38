#!/usr/bin/env python3
"""Test corpus for the tag writer, tagged by outside tools, and an outside reader of the result.

  tag_corpus.py make FOLDER        writes the corpus and the cover images into FOLDER, prints their names
  tag_corpus.py dump FILE...       prints one JSON object: per file its tag fields, pictures and the
                                   MD5 of its audio as FFmpeg decodes it (one ffmpeg run for all files)

Every tag is read with python3-mutagen, except ID3v1 and RIFF INFO, which are parsed here; picture
data are given as SHA-1 digests, so a changed or lost picture shows as a changed digest.
"""
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ffmpeg(*args):
    run("ffmpeg", "-y", "-hide_banner", "-loglevel", "error", *args)


def tone(seconds=1.0):
    return ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}", "-ac", "2"]


# ---------------------------------------------------------------------------------------------- make

def image(folder, name, colour, fmt):
    path = os.path.join(folder, name)
    ffmpeg("-f", "lavfi", "-i", f"color={colour}:s=48x48", "-frames:v", "1", path)
    return path


def id3v1(title, artist=b"", album=b"", year=b"", comment=b"", track=0, genre=255):
    def field(b, n):
        return b[:n].ljust(n, b"\0")
    body = b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
    if track:
        body += field(comment, 28) + b"\0" + bytes([track])
    else:
        body += field(comment, 30)
    return body + bytes([genre])


def id3v22(frames):
    """An ID3v2.2 tag (three-letter frame names, Latin-1 text); no current tool writes one."""
    body = b""
    for name, text in frames:
        data = b"\0" + text.encode("latin-1")
        body += name.encode() + struct.pack(">I", len(data))[1:] + data
    body += b"\0" * 64
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x02\x00\x00" + syncsafe + body


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(major, frames, footer=False, padding=64):
    """An ID3v2.3 or 2.4 tag built byte by byte, for frames that taggers will not write as asked."""
    body = b""
    for name, data in frames:
        size = syncsafe(len(data)) if major == 4 else struct.pack(">I", len(data))
        body += name.encode() + size + b"\0\0" + data
    if not footer:
        body += b"\0" * padding
    tag = b"ID3" + bytes([major, 0, 0x10 if footer else 0]) + syncsafe(len(body)) + body
    return tag + b"3DI" + tag[3:10] if footer else tag


def latin1(text):
    return b"\0" + text.encode("latin-1")


def prepend(path, data):
    audio = open(path, "rb").read()
    open(path, "wb").write(data + audio)


def make(folder):
    from mutagen.id3 import ID3, TIT2, TPE1, TALB, TPE2, TDRC, TRCK, TPOS, TCON, TCOM, TCOP, COMM, TXXX, APIC, USLT
    from mutagen.apev2 import APEv2, APEValue, BINARY
    from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
    from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
    from mutagen.flac import Picture
    from mutagen.oggvorbis import OggVorbis
    from mutagen.wave import WAVE
    from mutagen.aiff import AIFF
    from mutagen.trueaudio import TrueAudio

    os.makedirs(folder, exist_ok=True)
    front = image(folder, "front.jpg", "red", "jpg")
    back = image(folder, "back.png", "blue", "png")
    image(folder, "new.jpg", "green", "jpg")
    image(folder, "other.png", "yellow", "png")
    front_bytes = open(front, "rb").read()
    back_bytes = open(back, "rb").read()
    made = []

    def path(name):
        made.append(name)
        return os.path.join(folder, name)

    def mp3(name):
        p = path(name)
        ffmpeg(*tone(), "-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "1", "-id3v2_version", "0", p)
        return p

    def full_id3(tags, pictures=True):
        tags.add(TIT2(encoding=3, text="Title ä"))
        tags.add(TPE1(encoding=3, text="Artist"))
        tags.add(TALB(encoding=3, text="Album"))
        tags.add(TPE2(encoding=3, text="Album Artist"))
        tags.add(TDRC(encoding=3, text="2004"))
        tags.add(TRCK(encoding=3, text="3/12"))
        tags.add(TPOS(encoding=3, text="1/2"))
        tags.add(TCON(encoding=3, text="Jazz"))
        tags.add(TCOM(encoding=3, text="Composer"))
        tags.add(TCOP(encoding=3, text="(c) Someone"))
        tags.add(COMM(encoding=3, lang="eng", desc="", text="A comment"))
        tags.add(COMM(encoding=3, lang="eng", desc="Notes", text="Described comment"))
        tags.add(TXXX(encoding=3, desc="MOOD", text="calm"))
        tags.add(USLT(encoding=3, lang="eng", desc="", text="Some lyrics\nline two"))
        if pictures:
            tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=front_bytes))
            tags.add(APIC(encoding=3, mime="image/png", type=4, desc="back", data=back_bytes))

    # MP3, ID3v2.3 by eyeD3
    p = mp3("eyed3-v23.mp3")
    run("eyeD3", "--to-v2.3", "-t", "Title", "-a", "Artist", "-A", "Album", "-b", "Album Artist", "-n", "3", "-N", "12",
        "-d", "1", "-D", "2", "-G", "Rock", "-Y", "2004", "-c", "comment text", "--text-frame", "TCOM:Composer",
        "--user-text-frame", "MOOD:calm", "--add-image", f"{front}:FRONT_COVER", "--add-image", f"{back}:BACK_COVER", p)

    # MP3, ID3v2.4 by mutagen, with lyrics, a described comment and two pictures
    p = mp3("mutagen-v24.mp3")
    t = ID3()
    full_id3(t)
    t.save(p, v2_version=4)

    # MP3, ID3v2.3 with year, day and time in TYER/TDAT/TIME
    from mutagen.id3 import TYER, TDAT, TIME
    p = mp3("tdat-v23.mp3")
    t = ID3()
    full_id3(t, pictures=False)
    t.delall("TDRC")
    t.add(TYER(encoding=0, text="2004"))
    t.add(TDAT(encoding=0, text="0312"))
    t.add(TIME(encoding=0, text="1020"))
    t.save(p, v2_version=3)

    # MP3, ID3v2.2 built by hand
    p = mp3("hand-v22.mp3")
    data = open(p, "rb").read()
    open(p, "wb").write(id3v22([("TT2", "Old Title"), ("TP1", "Old Artist"), ("TAL", "Old Album"),
                                ("TYE", "1999"), ("TRK", "4")]) + data)

    # MP3 with ID3v1 only, the title in Windows-1251
    p = mp3("cp1251-v1.mp3")
    with open(p, "ab") as f:
        f.write(id3v1("Кино".encode("cp1251"), b"Kino", b"Gruppa krovi", b"1988", b"", 5, 17))

    # MP3 with ID3v2.3, APEv2 and ID3v1 (each with its own content)
    p = mp3("three-tags.mp3")
    t = ID3()
    full_id3(t, pictures=False)
    t.save(p, v2_version=3, v1=2)
    a = APEv2()
    for k, v in {"Title": "Title ä", "Artist": "Artist", "Album": "Album", "Year": "2004", "Track": "3",
                 "Genre": "Jazz", "Comment": "APE comment", "Composer": "Composer", "Catalog": "CAT-1"}.items():
        a[k] = v
    a.save(p)

    # MP3 without any tag
    mp3("untagged.mp3")

    # MP3, ID3v2.3 with a TYER longer than a year (as many old taggers wrote dates)
    for name, year in [("tyer-date-v23.mp3", "05/06/2004"), ("tyer-month-v23.mp3", "May 2004")]:
        prepend(mp3(name), id3v2(3, [("TIT2", latin1("Title")), ("TPE1", latin1("Artist")),
                                     ("TYER", latin1(year)), ("TRCK", latin1("3/12"))]))

    # MP3, several frames per property: comments and lyrics in two languages, two artist URLs,
    # ReplayGain in two spellings (python3-mutagen)
    p = mp3("multi-frames-v23.mp3")
    from mutagen.id3 import WOAR
    t = ID3()
    t.add(TIT2(encoding=1, text="Title ä"))
    t.add(TPE1(encoding=1, text="Artist"))
    t.add(COMM(encoding=1, lang="eng", desc="", text="English comment"))
    t.add(COMM(encoding=1, lang="deu", desc="", text="Deutscher Kommentar"))
    t.add(USLT(encoding=1, lang="eng", desc="", text="Lyrics"))
    t.add(USLT(encoding=1, lang="deu", desc="", text="Liedtext"))
    t.add(WOAR(url="https://example.com/one"))
    t.add(WOAR(url="https://example.com/two"))
    t.add(TXXX(encoding=1, desc="replaygain_track_gain", text="-6.50 dB"))
    t.add(TXXX(encoding=1, desc="REPLAYGAIN_TRACK_GAIN", text="-6.40 dB"))
    t.save(p, v2_version=3)

    # MP3, ID3v2.4 frames TagLib 1.13 reads lossily: TXXX without description, COMM with two texts
    p = mp3("lossy-frames-v24.mp3")
    t = ID3()
    t.add(TIT2(encoding=3, text="Title"))
    t.add(TXXX(encoding=3, desc="", text="no description"))
    t.add(COMM(encoding=3, lang="eng", desc="", text=["first", "second"]))
    t.add(TDRC(encoding=3, text="2004-05-06"))
    t.save(p, v2_version=4)

    # MP3, ID3v2.4 tag with a footer, the date as its last frame
    prepend(mp3("footer-v24.mp3"), id3v2(4, [("TIT2", latin1("Title")), ("TPE1", latin1("Artist")),
                                             ("TDRC", latin1("2004-05-06"))], footer=True))

    # MP3, ID3v2.3 with frames TagLib 1.13 drops or rewrites: TSIZ, RVAD, RVA2, EQUA, IPLS and two
    # genre references it cannot number
    prepend(mp3("rare-frames-v23.mp3"), id3v2(3, [
        ("TIT2", latin1("Title")), ("TSIZ", latin1("123456")), ("RVAD", b"\x03\x10" + b"\x01\x02\x03\x04"),
        ("RVA2", b"track\0\x01\x00\x10\x00"), ("EQUA", b"\x10\x80\x01\x00\x02"),
        ("IPLS", latin1("producer\0Someone")), ("TCON", latin1("(17)(200)Other"))]))

    # MP3, ID3v2.4 with involved-people lists (python3-mutagen)
    p = mp3("people-v24.mp3")
    from mutagen.id3 import TIPL, TMCL
    t = ID3()
    t.add(TIT2(encoding=3, text="Title"))
    t.add(TIPL(encoding=3, people=[["producer", "Someone"], ["mix", "Other"]]))
    t.add(TMCL(encoding=3, people=[["guitar", "Player"]]))
    t.save(p, v2_version=4)

    # MP3 with ID3v1 only, the title plain Latin-1 French
    p = mp3("latin1-v1.mp3")
    with open(p, "ab") as f:
        f.write(id3v1("Ça été".encode("latin-1"), b"Artiste", b"Album", b"2001", b"", 2, 12))

    # TrueAudio with ID3v2.3 holding TYER and TDAT
    p = path("tdat.tta")
    ffmpeg(*tone(), "-c:a", "tta", p)
    prepend(p, id3v2(3, [("TIT2", latin1("Title")), ("TPE1", latin1("Artist")), ("TYER", latin1("2004")),
                         ("TDAT", latin1("0605"))]))

    # WAV whose INFO holds a full date, a track with total (IPRT) and a second track chunk (ITRK)
    p = path("info-full.wav")
    ffmpeg(*tone(), "-fflags", "+bitexact", p)
    data = open(p, "rb").read()
    def chunk(cid, text):
        b = text.encode() + b"\0"
        return cid + struct.pack("<I", len(b)) + b + (b"\0" if len(b) & 1 else b"")
    info = b"INFO" + chunk(b"INAM", "Title") + chunk(b"IART", "Artist") + chunk(b"ICRD", "2004-05-06") + \
        chunk(b"IPRT", "3/12") + chunk(b"ITRK", "3") + chunk(b"IGNR", "Jazz")
    data += b"LIST" + struct.pack("<I", len(info)) + info
    data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    open(p, "wb").write(data)

    # FLAC by flac + metaflac, front and back pictures
    p = path("metaflac.flac")
    ffmpeg(*tone(), "-c:a", "flac", p)
    run("metaflac", "--remove-all-tags", p)
    args = []
    for k, v in [("TITLE", "Title ä"), ("ARTIST", "Artist"), ("ALBUM", "Album"), ("ALBUMARTIST", "Album Artist"),
                 ("DATE", "2004-05-06"), ("TRACKNUMBER", "3"), ("DISCNUMBER", "1"), ("GENRE", "Jazz"),
                 ("COMPOSER", "Composer"), ("COPYRIGHT", "(c) Someone"), ("COMMENT", "A comment"), ("MOOD", "calm"),
                 ("ARTIST", "Second Artist")]:
        args.append(f"--set-tag={k}={v}")
    run("metaflac", *args, f"--import-picture-from=3|image/jpeg|front||{front}",
        f"--import-picture-from=4|image/png|back||{back}", p)

    # Ogg Vorbis by oggenc + vorbiscomment, a picture added with mutagen
    p = path("vorbiscomment.ogg")
    wav = os.path.join(folder, "tmp.wav")
    ffmpeg(*tone(), wav)
    run("oggenc", "-Q", "-o", p, wav)
    run("vorbiscomment", "-w", p, "-t", "TITLE=Title ä", "-t", "ARTIST=Artist", "-t", "ALBUM=Album", "-t",
        "ALBUMARTIST=Album Artist", "-t", "DATE=2004", "-t", "TRACKNUMBER=3", "-t", "GENRE=Jazz", "-t",
        "COMPOSER=Composer", "-t", "COMMENT=A comment", "-t", "MOOD=calm")
    o = OggVorbis(p)
    pic = Picture()
    pic.type, pic.mime, pic.desc, pic.data = 3, "image/jpeg", "front", front_bytes
    o["METADATA_BLOCK_PICTURE"] = [base64.b64encode(pic.write()).decode("ascii")]
    o.save()

    # Opus by opusenc with its own tags and picture
    p = path("opusenc.opus")
    run("opusenc", "--quiet", "--title", "Title ä", "--artist", "Artist", "--album", "Album", "--date", "2004",
        "--tracknumber", "3", "--genre", "Jazz", "--comment", "COMPOSER=Composer", "--comment", "MOOD=calm",
        "--picture", f"3||front||{front}", wav, p)
    os.remove(wav)

    # M4A: AAC and ALAC, tagged with mutagen (cover, freeform atom)
    for name, codec in [("aac.m4a", "aac"), ("alac.m4a", "alac")]:
        p = path(name)
        ffmpeg(*tone(), "-c:a", codec, p)
        m = MP4(p)
        m["\xa9nam"], m["\xa9ART"], m["\xa9alb"], m["aART"] = ["Title ä"], ["Artist"], ["Album"], ["Album Artist"]
        m["\xa9day"], m["trkn"], m["disk"], m["\xa9gen"] = ["2004"], [(3, 12)], [(1, 2)], ["Jazz"]
        m["\xa9wrt"], m["cprt"], m["\xa9cmt"] = ["Composer"], ["(c) Someone"], ["A comment"]
        m["----:com.apple.iTunes:MOOD"] = [MP4FreeForm(b"calm")]
        m["covr"] = [MP4Cover(front_bytes, MP4Cover.FORMAT_JPEG), MP4Cover(back_bytes, MP4Cover.FORMAT_PNG)]
        m.save()

    # M4A with two atoms of one name (two comments, two freeform ARTISTS), as some taggers leave them;
    # ffmpeg puts moov after mdat, so growing ilst moves no sample offsets
    p = path("duplicate-atoms.m4a")
    ffmpeg(*tone(), "-c:a", "aac", p)
    m = MP4(p)
    m["\xa9nam"], m["\xa9cmt"] = ["Title"], ["First comment"]
    m["----:com.apple.iTunes:ARTISTS"] = [MP4FreeForm(b"One")]
    m.save()
    data = bytearray(open(p, "rb").read())

    def atoms(start, end):
        pos = start
        while pos + 8 <= end:
            size = struct.unpack(">I", data[pos:pos + 4])[0]
            yield pos, size, bytes(data[pos + 4:pos + 8])
            pos += size

    chain = []
    start, end = 0, len(data)
    for name in (b"moov", b"udta", b"meta", b"ilst"):
        pos, size, _ = next(a for a in atoms(start, end) if a[2] == name)
        chain.append(pos)
        start, end = pos + 8 + (4 if name == b"meta" else 0), pos + size
    extra = b""
    for pos, size, name in atoms(start, end):
        child = bytes(data[pos:pos + size])
        if name == b"\xa9cmt":
            extra += child.replace(b"First comment", b"Other comment")
        if name == b"----":
            extra += child.replace(b"One", b"Two")
    data[end:end] = extra
    for pos in chain:
        data[pos:pos + 4] = struct.pack(">I", struct.unpack(">I", data[pos:pos + 4])[0] + len(extra))
    open(p, "wb").write(bytes(data))

    # WMA: ffmpeg's own attributes plus a non-standard "Album" attribute and a picture
    p = path("attributes.wma")
    ffmpeg(*tone(), "-c:a", "wmav2", "-b:a", "64k", "-metadata", "title=Title ä", "-metadata", "artist=Artist",
           "-metadata", "album=Album", "-metadata", "date=2004", "-metadata", "track=3", "-metadata", "genre=Jazz",
           "-metadata", "comment=A comment", "-metadata", "copyright=(c) Someone", p)
    w = ASF(p)
    w["Album"] = [ASFUnicodeAttribute("Album")]
    w["WM/AlbumArtist"] = [ASFUnicodeAttribute("Album Artist")]
    w["WM/Composer"] = [ASFUnicodeAttribute("Composer")]
    w["WM/Mood"] = [ASFUnicodeAttribute("calm")]
    mime = "image/jpeg".encode("utf-16-le") + b"\0\0"
    desc = "front".encode("utf-16-le") + b"\0\0"
    w["WM/Picture"] = [ASFByteArrayAttribute(bytes([3]) + struct.pack("<I", len(front_bytes)) + mime + desc + front_bytes)]
    w.save()

    # WMA with typed attributes: DWORD numbers, lyrics in a language, two genres (python3-mutagen)
    from mutagen.asf import ASFDWordAttribute
    p = path("typed.wma")
    ffmpeg(*tone(), "-c:a", "wmav2", "-b:a", "64k", "-metadata", "title=Title", "-metadata", "artist=Artist", p)
    w = ASF(p)
    w["WM/BeatsPerMinute"] = [ASFDWordAttribute(120)]
    w["WM/TrackNumber"] = [ASFDWordAttribute(3)]
    w["WM/Lyrics"] = [ASFUnicodeAttribute("Some lyrics", language=1)]
    w["WM/Genre"] = [ASFUnicodeAttribute("Jazz"), ASFUnicodeAttribute("Blues")]
    w.save()

    # The same with the extended content description before the header extension (the other order
    # writers use) and three genres: readers meet the attributes in the other order
    p = path("typed-content-first.wma")
    ffmpeg(*tone(), "-c:a", "wmav2", "-b:a", "64k", "-metadata", "title=Title", "-metadata", "artist=Artist", p)
    w = ASF(p)
    w["WM/BeatsPerMinute"] = [ASFDWordAttribute(120)]
    w["WM/Lyrics"] = [ASFUnicodeAttribute("Some lyrics", language=1)]
    w["WM/Genre"] = [ASFUnicodeAttribute(g) for g in ("Jazz", "Blues", "Soul")]
    w.save()
    data = bytearray(open(p, "rb").read())
    count, pos, objects = struct.unpack("<I", data[24:28])[0], 30, []
    for _ in range(count):
        size = struct.unpack("<Q", data[pos + 16:pos + 24])[0]
        objects.append(bytes(data[pos:pos + size]))
        pos += size
    extension = bytes.fromhex("b503bf5f2ea9cf118ee300c00c205365")
    content = bytes.fromhex("40a4d0d207e3d21197f000a0c95ea850")
    e = next(i for i, o in enumerate(objects) if o[:16] == extension)
    c = next(i for i, o in enumerate(objects) if o[:16] == content)
    assert e < c
    objects.insert(e, objects.pop(c))
    data[30:pos] = b"".join(objects)
    open(p, "wb").write(bytes(data))

    # WAV with an INFO chunk (ffmpeg), and WAV with INFO and ID3
    p = path("info.wav")
    ffmpeg(*tone(), "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata", "album=Album",
           "-metadata", "date=2004", "-metadata", "genre=Jazz", "-metadata", "comment=A comment",
           "-metadata", "copyright=(c) Someone", p)
    p = path("info-id3.wav")
    ffmpeg(*tone(), "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata", "comment=A comment", p)
    wv = WAVE(p)
    wv.add_tags()
    full_id3(wv.tags)
    wv.save(v2_version=3)

    # AIFF with ID3
    p = path("id3.aiff")
    ffmpeg(*tone(), p)
    af = AIFF(p)
    af.add_tags()
    full_id3(af.tags)
    af.save(v2_version=4)

    # WavPack and Musepack with APEv2 (text and a binary front cover)
    p = path("ape.wv")
    wav = os.path.join(folder, "tmp.wav")
    ffmpeg(*tone(), wav)
    run("wavpack", "-q", "-y", wav, "-o", p)
    mpc = path("ape.mpc")
    run("mpcenc", "--silent", "--overwrite", wav, mpc)
    os.remove(wav)
    for target in (p, mpc):
        a = APEv2()
        for k, v in {"Title": "Title ä", "Artist": "Artist", "Album": "Album", "Album Artist": "Album Artist",
                     "Year": "2004", "Track": "3", "Disc": "1", "Genre": "Jazz", "Composer": "Composer",
                     "Copyright": "(c) Someone", "Comment": "A comment", "Catalog": "CAT-1"}.items():
            a[k] = v
        a["Cover Art (Front)"] = APEValue(b"front.jpg\0" + front_bytes, BINARY)
        a["Cover Art (Back)"] = APEValue(b"back.png\0" + back_bytes, BINARY)
        a.save(target)

    # TrueAudio with ID3v2 and ID3v1
    p = path("id3.tta")
    ffmpeg(*tone(), "-c:a", "tta", p)
    tt = TrueAudio(p)
    tt.add_tags()
    full_id3(tt.tags)
    tt.save(v2_version=3)
    with open(p, "ab") as f:
        f.write(id3v1(b"Title", b"Artist", b"Album", b"2004", b"A comment", 3, 8))

    print("\n".join(made))


# ---------------------------------------------------------------------------------------------- dump

def sha(data):
    return hashlib.sha1(bytes(data)).hexdigest()


def read_id3v1(raw):
    if len(raw) < 128 or raw[-128:-125] != b"TAG":
        return {}
    t = raw[-128:]
    def s(b):
        return b.split(b"\0")[0].rstrip(b" ").decode("latin-1")
    out = {"title": s(t[3:33]), "artist": s(t[33:63]), "album": s(t[63:93]), "year": s(t[93:97])}
    if t[125] == 0 and t[126] != 0:
        out["comment"], out["track"] = s(t[97:125]), str(t[126])
    else:
        out["comment"] = s(t[97:127])
    out["genre"] = str(t[127])
    return {k: [v] for k, v in out.items() if v and v != "255"}


def read_info(raw):
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        return {}
    out = {}
    pos = 12
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        if cid == b"LIST" and raw[pos + 8:pos + 12] == b"INFO":
            sub = pos + 12
            while sub + 8 <= pos + 8 + size:
                sid, ssize = raw[sub:sub + 4], struct.unpack("<I", raw[sub + 4:sub + 8])[0]
                value = raw[sub + 8:sub + 8 + ssize].split(b"\0")[0]
                try:
                    text = value.decode("utf-8")
                except UnicodeDecodeError:
                    text = value.decode("latin-1")
                out.setdefault(sid.decode("latin-1"), []).append(text)
                sub += 8 + ssize + (ssize & 1)
        pos += 8 + size + (size & 1)
    return out


def asf_picture(blob):
    blob = bytes(blob)
    kind, size = blob[0], struct.unpack("<I", blob[1:5])[0]
    pos = 5
    for _ in range(2):
        while blob[pos:pos + 2] != b"\0\0":
            pos += 2
        pos += 2
    return kind, blob[pos:pos + size]


def dump(path):
    import mutagen
    from mutagen.id3 import ID3
    from mutagen.apev2 import APEv2
    from mutagen.flac import Picture
    raw = open(path, "rb").read()
    fields = {}
    pictures = []

    def add(kind, key, values):
        fields.setdefault(f"{kind}:{key}".lower(), []).extend(values)

    def id3_tags(p):
        # mutagen's usual reading (ID3v2.2 and 2.3 frames upgraded, TYER + TDAT merged into TDRC), plus,
        # for ID3v2.3, the frames as stored that the upgrade merges or drops (TYER, TDAT, TSIZ, RVAD …).
        tags = ID3(p, load_v1=False)
        if tags.version[1] == 3:
            stored = ID3(p, load_v1=False, translate=False)
            for key, frame in stored.items():
                if key not in tags:
                    tags.add(frame)
        return tags

    def id3_into(tags):
        for frame in tags.values():
            if frame.FrameID == "APIC":
                pictures.append({"sha": sha(frame.data), "front": frame.type == 3})
            elif hasattr(frame, "text"):
                text = frame.text
                add("id3v2", frame.HashKey, [text] if isinstance(text, str) else [str(x) for x in text])
            else:
                try:
                    add("id3v2", frame.HashKey, [sha(frame._writeData())])
                except Exception:
                    add("id3v2", frame.HashKey, [frame._pprint()])

    ext = os.path.splitext(path)[1].lower()
    f = mutagen.File(path)
    if ext in (".mp3",):
        try:
            id3_into(id3_tags(path))
        except Exception:
            pass
    elif ext == ".tta":
        try:
            id3_into(id3_tags(path))
        except Exception:
            pass
    elif ext in (".wav", ".aiff") and f is not None and f.tags is not None:
        id3_into(f.tags)
    if ext in (".mp3", ".wv", ".mpc", ".ape"):
        try:
            for key, value in APEv2(path).items():
                if value.kind == 1:
                    if key.lower().startswith("cover art"):
                        data = bytes(value.value)
                        pictures.append({"sha": sha(data.split(b"\0", 1)[1]), "front": "front" in key.lower()})
                    else:
                        add("ape", key, [sha(value.value)])
                else:
                    add("ape", key, list(value))
        except Exception:
            pass
    if ext in (".mp3", ".tta", ".wv", ".mpc", ".flac"):
        for key, values in read_id3v1(raw).items():
            add("id3v1", key, values)
    if ext == ".wav":
        for key, values in read_info(raw).items():
            add("info", key, values)
    if ext in (".flac", ".ogg", ".opus"):
        if f.tags is not None:
            for key, value in f.tags:
                if key.lower() == "metadata_block_picture":
                    p = Picture(base64.b64decode(value))
                    pictures.append({"sha": sha(p.data), "front": p.type == 3})
                else:
                    add("vorbis", key, [value])
        if ext == ".flac":
            for p in f.pictures:
                pictures.append({"sha": sha(p.data), "front": p.type == 3})
    if ext == ".m4a" and f.tags is not None:
        for key, values in f.tags.items():
            if key == "covr":
                pictures.extend({"sha": sha(v), "front": True} for v in values)
            else:
                add("mp4", key, [v.decode("utf-8", "replace") if isinstance(v, (bytes, bytearray)) else str(v)
                                 for v in values])
    if ext == ".wma" and f.tags is not None:
        for key, values in f.tags.items():
            if key == "WM/Picture":
                for v in values:
                    kind, data = asf_picture(v.value)
                    pictures.append({"sha": sha(data), "front": kind == 3})
            else:
                # The content description always has its five texts; an empty one is no value.
                texts = [str(v) for v in values if str(v) != ""]
                if texts:
                    add("asf", key, texts)
    return {"fields": {k: v for k, v in sorted(fields.items())}, "pictures": pictures}


def decoded(paths):
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        args = ["ffmpeg", "-hide_banner", "-loglevel", "error"]
        for p in paths:
            args += ["-i", p]
        for i, _ in enumerate(paths):
            args += ["-map", f"{i}:a:0", "-f", "md5", os.path.join(tmp, f"{i}.md5")]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return [open(os.path.join(tmp, f"{i}.md5")).read().strip() for i, _ in enumerate(paths)]


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        paths = sys.argv[2:]
        result = {p: dump(p) for p in paths}
        for p, audio in zip(paths, decoded(paths)):
            result[p]["audio"] = audio
        print(json.dumps(result, ensure_ascii=False))

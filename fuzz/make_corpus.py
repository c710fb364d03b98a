#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/ (run once; the
files are kept in the repository). The JPEG, WebP and MP4 seeds are made with the ffmpeg
program when it is installed."""
import io
import json
import os
import shutil
import struct
import subprocess
import tempfile
import warnings
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

TALE = {
    "format": 1, "id": "seed", "title": "Owl", "start": "s1", "theme": "Sunset",
    "scenes": [
        {"id": "s1", "text": "Hello", "kind": "media", "image": "assets/s1.jpg", "audio": "assets/s1.m4a",
         "label": "Start", "choices": [{"text": "Left", "next": "s2"}, {"text": "Right", "next": "s3"}]},
        {"id": "s2", "text": "", "kind": "media", "video": "assets/s2.mp4", "videoMuted": True,
         "videoLoop": True, "next": "s3"},
        {"id": "s3", "text": "End", "kind": "text", "lineAtTop": True, "audioLoop": False,
         "backTo": {"text": "Again", "next": "s1"}},
    ],
}


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def archive(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 7, 9, 5, 2))
            info.compress_type = method
            z.writestr(info, data)
    return out.getvalue()


def main():
    warnings.filterwarnings("ignore", "Duplicate name")
    tale = json.dumps(TALE, indent=2).encode()
    write("tale_description", "tale.json", tale)
    write("tale_description", "minimal.json", b'{"format":1,"id":"t","title":"","start":"","scenes":[]}')
    write("tale_description", "nested.json",
          b'{"format":1,"id":"t","title":"[\\"{","start":"","scenes":[],"x":[[[{"a":[{}]}]]]}')
    write("tale_description", "objects.json",
          b'{"format":1,"id":"t","title":"","start":"","scenes":[],"x":[' + b"{}," * 40 + b"{}]}")
    # Keys in an unusual order, repeated keys inside a page, choices and a back-to button
    # with keys no rule reads.
    write("tale_description", "repeats.json",
          b'{"scenes":[{"text":1,"id":"a","text":"w","choices":[{"text":"","next":"a","x":{}},'
          b'{"next":"b","text":"2"}],"backTo":{"y":[1],"next":"a"}},{"id":"b","image":"p.png",'
          b'"image":"q.png"}],"theme":null,"format":1,"start":"a","title":"T","id":"t"}')

    d, s = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    write("tale_file", "tale.nvq", archive([("tale.json", tale, d), ("assets/s1.jpg", b"\xff\xd8jpeg", s),
                                           ("assets/s1.m4a", b"sound" * 20, d), ("assets/s2.mp4", b"video", s)]))
    write("tale_file", "stored.nvq", archive([("assets/", b"", s), ("tale.json", tale, s)]))
    write("tale_file", "twice.nvq", archive([("tale.json", b"{}", d), ("tale.json", tale, d)]))
    write("tale_file", "empty.nvq", archive([]))

    http_corpus()
    links_corpus()
    sealed_corpus()
    photo_corpus()
    video_corpus()
    sound_corpus()


def http_corpus():
    # The first byte picks the split and the small limits; the request follows.
    write("http_request", "get.txt", b"\x07GET /0123abcd/My%20Tale.nvq HTTP/1.1\r\nHost: 10.0.0.5:4000\r\n"
          b"User-Agent: x\r\nAccept: */*\r\n\r\n")
    write("http_request", "post.txt", b"\x30POST /?state=abc&code=x HTTP/1.0\nContent-Length: 3\n\nabc")
    write("http_request", "head-lf.txt", b"\x01\r\nHEAD / HTTP/1.1\r\nA:\tb \r\nA: c\r\n\r\nGET / HTTP/1.1")
    write("http_request", "long.txt", b"\xff" + b"GET /" + b"a" * 8170 + b" HTTP/1.1\r\n\r\n")


def links_corpus():
    write("tale_links", "app.txt", b"Read my tale razivavoreri://t/AbC_1-x/KeY-9_z! Enjoy")
    write("tale_links", "drive.txt", b"https://drive.example.com/uc?export=download&id=Zz_9-&x=1 /file/d/1aB-_c/view")
    write("tale_links", "wifi.txt", b"razivavoreri://w?u=http%3A%2F%2F192.168.1.20%3A50123%2Fab12%2FMy+Tale.nvq")
    write("tale_links", "wifi-octal.txt", b"razivavoreri://w?u=http%3A%2F%2Fme%40010.0.0.1%3A9%2Fx")
    write("tale_links", "quad.txt", b"172.31.255.1")


def sealed_corpus():
    # Even first byte: a tale sealed by the target, changed at bytes 1..4 by byte 5.
    write("sealed_tale_file", "whole.bin", b"\x00" + b"\x00\x00\x00\x00" + b"\x00" + b"PK tale bytes" * 3)
    write("sealed_tale_file", "tag.bin", b"\x02" + b"\xff\xff\xff\xff" + b"\x01" + b"PK tale bytes")
    write("sealed_tale_file", "empty.bin", b"\x04" + b"\x03\x00\x00\x00" + b"\x80")
    # Odd: a sealed file as sent.
    write("sealed_tale_file", "foreign.bin", b"\x01NVQ1" + b"\x17" * 12 + b"cipher" + b"\x00" * 16)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def exif_tiff():
    # Little-endian TIFF: orientation 6 and a date in IFD0, a GPS IFD pointer.
    date = b"2024:03:07 09:05:02\x00"
    entries = [(274, 3, 1, 6), (306, 2, 20, 8 + 2 + 3 * 12 + 4), (34853, 4, 1, 8 + 2 + 3 * 12 + 4 + 20)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    gps = struct.pack("<H", 1) + struct.pack("<HHII", 1, 2, 2, ord("N")) + struct.pack("<I", 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd + date + gps


def photo_corpus():
    raw = b"".join(b"\x00" + bytes([x * 30 % 256, 80, 200]) * 4 for x in range(4))
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
           png_chunk(b"tEXt", b"Author\x00Someone") + png_chunk(b"eXIf", exif_tiff()) +
           png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"tIME", b"\x07\xe8\x03\x07\x09\x05\x02") +
           png_chunk(b"IEND", b""))
    write("photo_clean", "exif.png", png)
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        return
    with tempfile.TemporaryDirectory() as folder:
        for name, args in (("small.jpg", ["-c:v", "mjpeg"]), ("small.webp", ["-c:v", "libwebp"])):
            out = os.path.join(folder, name)
            subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=16x16", "-frames:v", "1"] +
                           args + [out], check=False)
            if not os.path.exists(out):
                continue
            data = open(out, "rb").read()
            if name.endswith(".jpg"):
                app1 = b"Exif\x00\x00" + exif_tiff()
                com = b"a comment"
                data = (data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 +
                        b"\xff\xfe" + struct.pack(">H", len(com) + 2) + com + data[2:])
            write("photo_clean", name, data)


def box(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload


def movie(chunk_offsets, wide=False):
    entries = b"".join(struct.pack(">Q" if wide else ">I", o) for o in chunk_offsets)
    table = box(b"co64" if wide else b"stco", struct.pack(">II", 0, len(chunk_offsets)) + entries)
    meta = box(b"udta", box(b"\xa9xyz", b"+51.5+000.1/") + box(b"meta", b"\x00" * 4))
    stbl = box(b"stbl", box(b"stsd", b"\x00" * 8) + table)
    trak = box(b"trak", box(b"tkhd", b"\x00" * 84) + box(b"mdia", box(b"minf", stbl)) + box(b"meta", b"\x00" * 8))
    return box(b"moov", box(b"mvhd", b"\x00" * 100) + trak + meta)


def video_corpus():
    ftyp = box(b"ftyp", b"isom\x00\x00\x02\x00isomiso2mp41")
    media = b"chunk-one-bytes!chunk-two-bytes!"
    # Movie first: offsets point past it, into the media data.
    size = len(movie([0, 0]))
    start = len(ftyp) + size + 8
    write("video_clean", "moov-first.mp4", ftyp + movie([start, start + 16]) + box(b"mdat", media))
    # Media first: offsets before the movie box stay.
    start = len(ftyp) + 8
    write("video_clean", "mdat-first.mp4", ftyp + box(b"mdat", media) + movie([start, start + 16], wide=True))
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        return
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "tiny.mp4")
        subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=2", "-t", "1",
                        "-c:v", "mpeg4", "-metadata", "title=secret", "-metadata", "location=+51.5+000.1/",
                        "-movflags", "+faststart", out], check=False)
        if os.path.exists(out) and os.path.getsize(out) < 60000:
            write("video_clean", "tiny.mp4", open(out, "rb").read())


def sound_corpus():
    # A segment index whose first offset lands near the largest file position.
    sidx = box(b"sidx", struct.pack(">IIIQQHHIII", 0x01000000, 1, 1000, 0, (1 << 63) - 1 - 84, 0, 1, 0x100, 0, 0))
    write("sound_clean", "sidx-far.m4a", box(b"ftyp", b"M4A \x00\x00\x00\x00") + box(b"moov", box(b"udta", b"")) + sidx)
    frame = b"\xff\xfb\x90\x64" + b"\x00" * 60
    ape = (b"APETAGEX" + struct.pack("<IIII", 2000, 48, 1, 0xA0000000) + b"\x00" * 8 + b"Artist\x00Someone\x00\x00" +
           b"APETAGEX" + struct.pack("<IIII", 2000, 48, 1, 0x80000000) + b"\x00" * 8)
    write("sound_clean", "ape-start.mp3", ape + frame * 2)
    id3 = b"ID3\x03\x00\x00\x00\x00\x00\x0aTPE1Artist"
    write("sound_clean", "padded.mp3", b"\x00" * 100 + id3 + frame * 2 + b"TAG" + b"t" * 125)
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        return
    tags = ["-metadata", "artist=Artist", "-metadata", "comment=Comment", "-metadata", "location=+51.5+000.1/"]
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "cover.png")
        subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=4x4:d=0.1", "-frames:v", "1",
                        picture], check=False)
        for name, args in (("tiny.flac", ["-i", picture, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                          "-disposition:v", "attached_pic"]),
                           ("tiny.ogg", ["-c:a", "libvorbis"]), ("tiny.opus", ["-c:a", "libopus"]),
                           ("tiny.oga", ["-c:a", "flac"]), ("tiny.wav", ["-write_bext", "1"]),
                           ("tiny.m4a", ["-c:a", "aac"]), ("tiny.aac", ["-c:a", "aac", "-write_id3v2", "1"]),
                           ("tiny.mp3", ["-c:a", "libmp3lame", "-write_id3v1", "1"])):
            out = os.path.join(folder, name)
            rate = "48000" if name.endswith(".opus") else "8000"
            subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", "sine=d=0.1:sample_rate=" + rate] + args +
                           tags + [out], check=False)
            if os.path.exists(out) and os.path.getsize(out) < 60000:
                write("sound_clean", name, open(out, "rb").read())


if __name__ == "__main__":
    main()

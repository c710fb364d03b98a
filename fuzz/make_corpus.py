#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/ (run once; the
files are kept in the repository)."""
import io
import json
import os
import warnings
import zipfile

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


if __name__ == "__main__":
    main()

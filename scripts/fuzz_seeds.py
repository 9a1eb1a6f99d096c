#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made from the show's own data.

usage: fuzz_seeds.py --data DIR --assets DIR --out DIR [KIND ...]

Writes OUT/KIND/* for each kind asked for (all when none is named). The pictures of the archive
are cropped to a few pixels, so that the seeds keep the records' structure at a size a fuzzer
can mutate quickly; the 3D seeds are the archive's own scene files and textures where it holds
any, and a small hand-made mesh besides.
"""
import argparse
import os
import struct
import sys

KINDS = ["archive", "sprite", "level3d", "texture", "palette", "song", "blobs", "camera",
         "browse", "cursor", "view3d"]
CROP = 6  # pixels each way a seed picture keeps


def read_archive(path):
    """The archive's entries as (name, data), data read up to the next entry's offset."""
    blob = open(path, "rb").read()
    count = struct.unpack_from("<H", blob, 0)[0]
    entries = []
    for k in range(count + 1):
        at = 2 + 33 * k
        if at + 33 > len(blob):
            break
        name = blob[at:at + 25].split(b"\0")[0]
        size, offset = struct.unpack_from("<II", blob, at + 25)
        if offset == 0 or offset + size > len(blob) or not name:
            continue
        entries.append((name, blob[offset:offset + size]))
    return entries


def crop_sprite(record):
    width, height = struct.unpack_from("<HH", record, 8)
    w, h = min(width, CROP), min(height, CROP)
    rows = [record[12 + 3 * width * y:12 + 3 * width * y + 3 * w] for y in range(h)]
    return record[:8] + struct.pack("<HH", w, h) + b"".join(rows)


def build_archive(entries, count=None):
    count = len(entries) if count is None else count
    head = struct.pack("<H", count)
    offset = 2 + 33 * len(entries)
    directory, data = b"", b""
    for name, body in entries:
        directory += name[:24].ljust(25, b"\0") + struct.pack("<II", len(body), offset + len(data))
        data += body
    return head + directory + data


def tetrahedron(points=None):
    """A four-face scene file: magic, a version word, counts, vertices, faces, trailer."""
    points = points or [(0.0, 0.0, 0.0), (64.0, 0.0, 0.0), (0.0, 64.0, 0.0), (0.0, 0.0, 64.0)]
    faces = [(0, 1, 2, 0, 0), (0, 1, 3, 1, 1), (0, 2, 3, 2, 2), (1, 2, 3, 3, 4)]
    out = b"Z3D\0TMO\0" + struct.pack("<II", len(points), len(faces))
    for p in points:
        out += struct.pack("<fff", *p)
    for a, b, c, axes, texture in faces:
        out += struct.pack("<IIIIH", a, b, c, axes, texture)
    return out + b" Vertices: 4 Faces: 4"


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("kinds", nargs="*")
    args = parser.parse_args()
    kinds = args.kinds or KINDS
    unknown = [k for k in kinds if k not in KINDS]
    if unknown:
        sys.exit("fuzz_seeds.py: unknown kind " + ", ".join(unknown))

    entries = read_archive(os.path.join(args.data, "quilmere.dat"))
    sprites = [(n, d) for n, d in entries if d[:8] == b"SPR_RGB\0" and len(d) >= 12]
    scenes = [(n, d) for n, d in entries if d[:4] == b"Z3D\0"]
    textures = [(n, d) for n, d in entries if len(d) == 128 * 128 * 3]
    small = [(n, crop_sprite(d)) for n, d in sprites]
    blob_tables = [(n, d) for n, d in entries if n == b"blob.dat"]
    camera_paths = [(n, d) for n, d in entries if n == b"motion.pat"]

    for kind in kinds:
        out = os.path.join(args.out, kind)
        os.makedirs(out, exist_ok=True)
        if kind == "archive":
            # The show's directory over cropped pictures, asked for each name, with N as the
            # number of entries and as one less; and a name that is not there.
            for count in (len(small), len(small) - 1):
                archive = build_archive(small, count)
                for name, _ in small:
                    write(out, "%s-%d" % (name.decode(), count), bytes([len(name)]) + name + archive)
            write(out, "missing", bytes([7]) + b"none.rg" + build_archive(small))
        elif kind == "sprite":
            for name, record in small:
                write(out, name.decode(), record)
            smallest = min(sprites, key=lambda e: len(e[1]), default=None)
            if smallest:
                write(out, "whole-" + smallest[0].decode(), smallest[1])
        elif kind == "level3d":
            for name, data in scenes:
                write(out, name.decode(), data)
            write(out, "tetrahedron", tetrahedron())
        elif kind == "view3d":
            # The show's levels, and the small mesh with vertices no level should have: NaN,
            # infinite and huge ones.
            for name, data in scenes:
                write(out, name.decode(), data)
            write(out, "tetrahedron", tetrahedron())
            nan, inf, huge = float("nan"), float("inf"), 3.0e38
            write(out, "nan-vertex", tetrahedron([(nan, 0.0, 0.0), (64.0, 0.0, 0.0), (0.0, 64.0, 0.0), (0.0, 0.0, 64.0)]))
            write(out, "infinite-vertex", tetrahedron([(0.0, 0.0, 0.0), (inf, 0.0, 0.0), (0.0, -inf, 0.0), (0.0, 0.0, 64.0)]))
            write(out, "huge-vertices", tetrahedron([(-huge, 0.0, 0.0), (huge, huge, 0.0), (0.0, -huge, huge), (0.0, 0.0, -huge)]))
        elif kind == "texture":
            for name, data in textures[:4]:
                write(out, name.decode(), data)
            write(out, "gradient", bytes((i * 7) & 255 for i in range(128 * 128 * 3)))
        elif kind == "palette":
            palette = bytes(min(63, i // 4) for i in range(768))
            rgb = bytes(i & 255 for i in range(4096))
            pal_path, rgb_path = (os.path.join(args.data, n) for n in ("global.pal", "global.rgb"))
            if os.path.exists(pal_path) and os.path.exists(rgb_path):
                palette = open(pal_path, "rb").read()
                rgb = open(rgb_path, "rb").read()[:4096]
            write(out, "grey", struct.pack("<H", len(palette)) + palette + rgb)
            write(out, "short", struct.pack("<H", 100) + palette[:100] + rgb[:7])
        elif kind == "blobs":
            # The table among the show's (cropped) pictures, first and last; and cut short.
            for table in blob_tables:
                write(out, "first", build_archive([table] + small))
                write(out, "last", build_archive(small + [table]))
                write(out, "short", build_archive(small[:2] + [(table[0], table[1][:100])]))
        elif kind == "camera":
            # The path among the show's (cropped) pictures, whole and cut to a few records
            # (the reader takes the record count from the entry's size).
            for name, path in camera_paths:
                write(out, "whole", build_archive(small[:3] + [(name, path)]))
                write(out, "short", build_archive([(name, path[:24 * 5])] + small[:3]))
                write(out, "ragged", build_archive([(name, path[:24 * 3 + 7])]))
        elif kind == "browse":
            # Every kind of entry the show's archive holds, with the pictures cropped.
            others = [(n, d) for n, d in entries if (n, d) not in sprites]
            texture = textures[:1]
            write(out, "all", build_archive(small + others[:1] + blob_tables + camera_paths))
            write(out, "one-less", build_archive(small[:4] + texture, len(small[:4] + texture) - 1))
            for name, data in scenes[:1]:
                write(out, "level", build_archive([(name, data)] + small[:2]))
        elif kind == "cursor":
            path = os.path.join(args.data, "arrow.cur")
            if os.path.exists(path):
                write(out, "arrow", bytes([0]) + open(path, "rb").read())
            write(out, "short", bytes([31]) + bytes(range(200)))
        elif kind == "song":
            song_dir = os.path.join(args.assets, "song")
            for name in sorted(os.listdir(song_dir)):
                write(out, name, open(os.path.join(song_dir, name), "rb").read())
    return 0


if __name__ == "__main__":
    sys.exit(main())

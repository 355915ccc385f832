#!/usr/bin/env python3
"""Writes a left and a right folder under DIR with every kind of item the report shows: same, different
(by size, by time, by content only), only left, only right, file against folder, names paired across
letter case and across composed and decomposed spellings, hidden names, ignored names at several depths
and non-ASCII names. Fixed times, so that every run gives the same report. Names are ones Windows can
hold (no two names in one folder that differ only in case, no reserved characters) and no links, so the
Linux and the Windows build see the same trees.

Usage: make_tree.py DIR [SCALE]   (SCALE repeats a block of ordinary folders, for the speed record)"""
import os
import sys

T0 = 1_700_000_000  # 2023-11-14 22:13:20 UTC


def write(path, data, mtime=T0):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def main():
    base = sys.argv[1]
    scale = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    L = os.path.join(base, "left")
    R = os.path.join(base, "right")
    both = [L, R]
    for side in both:
        os.makedirs(side, exist_ok=True)
        write(os.path.join(side, "same.txt"), b"same bytes\n")
        write(os.path.join(side, "docs", "guide.md"), b"# Guide\n")
        write(os.path.join(side, ".hidden"), b"dot\n")
        write(os.path.join(side, "build", "out.o"), b"object" * 10)  # ignored by "build"
        write(os.path.join(side, "deep", "a", "b", "c", "leaf.bin"), bytes(range(256)) * 4)
    # Different by size, by time beyond the tolerance, and by content only (same size and time).
    write(os.path.join(L, "size.txt"), b"short\n")
    write(os.path.join(R, "size.txt"), b"a little longer\n")
    write(os.path.join(L, "time.txt"), b"same\n", T0)
    write(os.path.join(R, "time.txt"), b"same\n", T0 + 3600)
    write(os.path.join(L, "within.txt"), b"same\n", T0)
    write(os.path.join(R, "within.txt"), b"same\n", T0 + 2)  # 2000 ms: still the same
    write(os.path.join(L, "docs", "content.txt"), b"AAAA\n")
    write(os.path.join(R, "docs", "content.txt"), b"BBBB\n")
    # One side only, a whole folder on one side, file against folder both ways.
    write(os.path.join(L, "only-left.txt"), b"l\n")
    write(os.path.join(R, "only-right.txt"), b"r\n")
    write(os.path.join(L, "left-folder", "inner", "x.txt"), b"x\n")
    write(os.path.join(L, "thing"), b"a file\n")
    write(os.path.join(R, "thing", "inside.txt"), b"in a folder\n")
    write(os.path.join(L, "other", "f.txt"), b"f\n")
    write(os.path.join(R, "other"), b"now a file\n")
    # Letter case and composition: paired, shown with both spellings, sorted by key.
    write(os.path.join(L, "Readme.TXT"), b"readme\n")
    write(os.path.join(R, "README.txt"), b"readme\n")
    write(os.path.join(L, "Caf\u00e9", "menu.txt"), b"menu\n")
    write(os.path.join(R, "CAFE\u0301", "menu.txt"), b"menu!\n")
    write(os.path.join(L, "\u00dcbersicht.txt"), b"u\n")
    write(os.path.join(R, "\u00fcbersicht.txt"), b"u\n")
    write(os.path.join(L, "\u03a9mega.txt"), b"o\n")
    write(os.path.join(R, "\u03c9MEGA.txt"), b"o\n", T0 + 100)
    write(os.path.join(L, "\ud55c\uae00.txt"), b"k\n")
    write(os.path.join(R, "\u1112\u1161\u11ab\u1100\u1173\u11af.txt"), b"k\n")
    # Ignored names at several depths, matched on either side's spelling.
    write(os.path.join(L, "notes.tmp"), b"t\n")
    write(os.path.join(R, "docs", "draft.TMP"), b"t\n")
    write(os.path.join(R, "deep", "a", "scratch.tmp"), b"t\n")
    # A path past Windows' classic limit of 260 characters, reached through extended-length paths.
    long_folder = os.path.join(*["a-folder-name-of-30-letters-%02d" % i for i in range(12)])
    write(os.path.join(L, long_folder, "far.txt"), b"left\n")
    write(os.path.join(R, long_folder, "far.txt"), b"right\n")
    # Ordinary folders for the speed record: mostly same, some different.
    for i in range(scale):
        for side in both:
            for j in range(20):
                data = (b"%d-%d " % (i, j)) * (40 + j * 60)
                if side == R and j == 7:
                    data = data[:-1] + b"!"
                write(os.path.join(side, "bulk", "p%04d" % i, "f%02d.dat" % j), data)


if __name__ == "__main__":
    main()

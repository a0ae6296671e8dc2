#!/usr/bin/env python3
"""The trees of the window benchmarks, each on an ext4 file system of its own in a loop file
(DATA/KIND.img mounted at DATA/KIND), made once and reused: a tree is made again only when its
completion mark is missing. A file system of its own is what the disk-usage window analyses from
the pane's drive, and keeps the trees' inodes together.

  window_trees.py DATA search    DATA/search: 1,000 folders of 1,000 files of one or two short
                                 lines (".txt", ".jpg", ".rs", ".md" and ".TXT" names); one file
                                 in 20 holds the word "lantern"
  window_trees.py DATA compare   DATA/compare/left and DATA/compare/right, 1,000 folders of 1,000
                                 files each side, times spread over a year; the right side has 1
                                 file in 100 of another size, 1 in 200 with another time, 1,000 of
                                 the left's files missing and 1,000 files of its own
  window_trees.py DATA copy      DATA/copy/from/source: 100 folders of 1,000 files of 1 to 4 KiB
Prints the tree's path (the mount point).
"""
import os
import subprocess
import sys

FOLDERS = 1000
FILES = 1000


def done_mark(path):
    return os.path.join(path, ".complete")


# Size of the image and its inodes, by kind.
IMAGES = {"search": ("8G", 1_200_000), "compare": ("14G", 2_300_000), "copy": ("3G", 400_000)}


def mounted(path):
    with open("/proc/self/mountinfo") as info:
        return any(line.split()[4] == path for line in info)


def fresh(data, kind):
    """Mounts the kind's file system (made when missing); true when its tree is to be made."""
    path = os.path.join(data, kind)
    image = path + ".img"
    os.makedirs(path, exist_ok=True)
    if not os.path.exists(image):
        size, inodes = IMAGES[kind]
        subprocess.run(["truncate", "-s", size, image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-N", str(inodes), "-E", "lazy_itable_init=0,lazy_journal_init=0", image], check=True)
    if not mounted(path):
        subprocess.run(["mount", "-o", "loop", image, path], check=True)
    if os.path.exists(done_mark(path)):
        return False
    for name in os.listdir(path):
        if name != "lost+found":
            subprocess.run(["rm", "-rf", os.path.join(path, name)], check=True)
    return True


def write(path, data, mtime=None):
    fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_TRUNC | os.O_CLOEXEC, 0o644)
    try:
        if data:
            os.write(fd, data)
        if mtime is not None:
            os.utime(fd, ns=(mtime, mtime))
    finally:
        os.close(fd)


def make_search(root):
    extensions = [".txt", ".jpg", ".txt", ".rs", ".md", ".TXT"]
    hit = b"the lantern by the river\nnothing else\n"
    plain = b"a line of words in a file\n"
    for d in range(FOLDERS):
        folder = os.path.join(root, "folder%d" % d)
        os.mkdir(folder)
        for f in range(FILES):
            n = d * FILES + f
            write(os.path.join(folder, "entry_%d%s" % (f, extensions[f % 6])), hit if n % 20 == 7 else plain)


def make_compare(root):
    left = os.path.join(root, "left")
    right = os.path.join(root, "right")
    base = 1_700_000_000
    year = 365 * 24 * 3600
    for side in (left, right):
        os.mkdir(side)
    for d in range(FOLDERS):
        lf = os.path.join(left, "folder%d" % d)
        rf = os.path.join(right, "folder%d" % d)
        os.mkdir(lf)
        os.mkdir(rf)
        for f in range(FILES):
            n = d * FILES + f
            name = "file%d.dat" % f
            size = 1 + (n * 7919) % 4000
            mtime = (base + (n * 104729) % year) * 1_000_000_000
            data = b"x" * size
            write(os.path.join(lf, name), data, mtime)
            if n % 1000 == 500:
                continue  # missing on the right (1,000 files)
            rdata, rtime = data, mtime
            if n % 100 == 3:
                rdata = b"y" * (size + 17)  # another size
            elif n % 200 == 11:
                rtime = mtime + 3600 * 1_000_000_000  # another time
            write(os.path.join(rf, name), rdata, rtime)
        # 1,000 extra files on the right, one in each folder.
        write(os.path.join(rf, "extra%d.dat" % d), b"z" * (1 + d % 300), (base + d) * 1_000_000_000)


def make_copy(root):
    source = os.path.join(root, "from", "source")
    os.makedirs(source)
    for d in range(100):
        folder = os.path.join(source, "folder%d" % d)
        os.mkdir(folder)
        for f in range(FILES):
            n = d * FILES + f
            write(os.path.join(folder, "file%d.dat" % f), b"c" * (1024 + (n * 31) % 3072))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("search", "compare", "copy"):
        print(__doc__, file=sys.stderr)
        return 2
    data, kind = os.path.abspath(sys.argv[1]), sys.argv[2]
    root = os.path.join(data, kind)
    if fresh(data, kind):
        {"search": make_search, "compare": make_compare, "copy": make_copy}[kind](root)
        os.sync()
        write(done_mark(root), b"")
    print(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# archive_tree.py FOLDER FILES BYTES: a tree of FILES text files of about BYTES bytes each, in
# folders of 100, made of words so that they compress like real text.
import os, random, sys
folder, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
for i in range(files):
    sub = os.path.join(folder, "d%03d" % (i // 100))
    os.makedirs(sub, exist_ok=True)
    parts, n = [], 0
    while n < size:
        w = rng.choice(words)
        parts.append(w)
        n += len(w) + 1
    with open(os.path.join(sub, "f%05d.txt" % i), "w") as f:
        f.write(" ".join(parts))

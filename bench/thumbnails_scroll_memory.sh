#!/usr/bin/env bash
# The program's peak memory while 20,000 pictures are scrolled through in the LargeIcons view
# (thumbnails_scroll_memory.py: the release program under Xvfb), against the thumbnails' budget
# plus 200 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/thumbnails_scroll_memory.py"

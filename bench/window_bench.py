#!/usr/bin/env python3
"""The window benchmarks: the real program (the release binary) under Xvfb with the Mesa software
renderer, its panes drawn, a tool started by its key or button as a user would (xdotool; widgets
found by id in the item table the program writes), timed from the press to the first drawn frame
that shows the job's final result, against a peer tool run right after on the same processors.

  window_bench.py JOB [--cpus N] [--runs R]

The program writes a line per drawn frame (QUENNEL_FRAME_TRACE): when it began and was swapped,
and the text of the "##job_status" items drawn. The job's end is the first frame whose status is
the job's final one (its end text, unchanged for a second), or, for a copy, the first frame in
which the operation's progress is gone. Also measured: the longest gap between two drawn frames
from the press to the end, and the program's peak resident memory.

Both run under `taskset` on the first N processors the benchmark may use, Xvfb too (it copies
every frame of the software renderer): processors 0 to N-1 unless the benchmark was started on a
set of its own (`taskset -c 6,7 bench/run copy_tree_window` runs it on 6 and 7); a count larger than
that set is skipped, said on a line of its own. The trees are made once under $QUENNEL_BENCH_DATA (default /work/bench-data)
by window_trees.py.

A job named NAME_cold is the job NAME with the page cache dropped (as root) right before each
press and before each run of a peer: the tree is read from the disk, as at a user's first search,
disk usage or compare of the day.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


class Display:
    """A private Xvfb, stopped by its PID."""

    def __init__(self, cpus):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["taskset", "-c", cpus, "Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)


class Program:
    """The program in a private home, its frames traced."""

    def __init__(self, binary, display, cpus, left, right):
        self.home = tempfile.mkdtemp(prefix="quennel-window-bench-")
        config_dir = os.path.join(self.home, ".config/Quennel/Quennel/config")
        os.makedirs(config_dir)
        with open(os.path.join(config_dir, "config.json"), "w") as out:
            json.dump({"theme": "Dark", "lang": "En", "hide_about_on_startup": True, "left_path": left, "right_path": right}, out)
        self.trace = os.path.join(self.home, "frames.txt")
        self.shot = os.path.join(self.home, "shot.png")
        self.items_path = os.path.join(self.home, "items.jsonl")
        env = dict(os.environ, DISPLAY=display.name, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local/share"), LIBGL_ALWAYS_SOFTWARE="1",
                   QUENNEL_FRAME_TRACE=self.trace, QUENNEL_SCREENSHOT=self.shot, QUENNEL_ITEMS=self.items_path)
        self.env = env
        self.proc = subprocess.Popen(["taskset", "-c", cpus, binary], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.home, "stderr.txt"), "w"))
        self.window = None
        self.offset = 0
        self.frames = []  # (began, swapped, work_us, [status texts])

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.strip()

    def wait_window(self, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            out = self.xdotool("search", "--name", "^Quennel Zidov$")
            if out:
                self.window = out.split()[0]
                self.xdotool("windowfocus", "--sync", self.window)
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("no window: " + open(os.path.join(self.home, "stderr.txt")).read())

    def read_frames(self):
        try:
            with open(self.trace) as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        cut = data.rfind("\n")
        if cut < 0:
            return
        self.offset += len(data[:cut + 1].encode())
        for line in data[:cut].split("\n"):
            parts = line.split("\t")
            head = parts[0].split()
            self.frames.append((int(head[0]), int(head[1]), int(head[2]), parts[1:]))

    def items(self, timeout=30):
        """The items of a frame drawn after every input sent so far (a screenshot asked for)."""
        before = os.stat(self.items_path).st_mtime_ns if os.path.exists(self.items_path) else 0
        self.proc.send_signal(signal.SIGUSR1)
        end = time.time() + timeout
        while time.time() < end:
            if os.path.exists(self.items_path) and os.stat(self.items_path).st_mtime_ns != before:
                with open(self.items_path) as f:
                    return [json.loads(line) for line in f if line.strip()]
            time.sleep(0.02)
        raise RuntimeError("no item table")

    def wait_item(self, name, window=None, timeout=30):
        """The first item (of the window, when named) whose label is the name, or shows it (the
        part before "##"), or whose id is the name's hash in one of its id scopes (a widget that
        reports no label)."""
        end = time.time() + timeout
        while time.time() < end:
            for item in self.items():
                if window and not item["window"].startswith(window):
                    continue
                label = item["label"]
                if label == name or (label.split("##")[0] == name and name) or \
                        any(zlib.crc32(name.encode(), seed) == item["id"] for seed in item["ids"]):
                    return item
            time.sleep(0.1)
        raise RuntimeError("no item " + name)

    def move_to(self, item):
        x0, y0, x1, y1 = item["rect"]
        c0, d0, c1, d1 = item["clip"]
        x = (max(x0, c0) + min(x1, c1)) / 2
        y = (max(y0, d0) + min(y1, d1)) / 2
        self.xdotool("mousemove", "--window", self.window, str(int(x)), str(int(y)))

    def click(self, item):
        self.move_to(item)
        self.items()
        self.xdotool("click", "1")

    def key(self, keys, before_press=None):
        """A combination pressed as a person does: modifiers down, each step taken in by the
        program (a frame drawn after it) before the next, the key, modifiers up. Returns the
        monotonic time just before the key went down (after `before_press`)."""
        parts = keys.split("+")
        for modifier in parts[:-1]:
            self.xdotool("keydown", modifier)
        if parts[:-1]:
            self.items()
        if before_press:
            before_press()
        pressed = now_ns()
        self.xdotool("key", parts[-1])
        for modifier in reversed(parts[:-1]):
            self.xdotool("keyup", modifier)
        return pressed

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def peak_rss_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def quiet(self, seconds=1.0, timeout=60):
        """Waits until no frame was drawn for `seconds` (the start-up's listings are in)."""
        end = time.time() + timeout
        while time.time() < end:
            self.read_frames()
            if self.frames and now_ns() - self.frames[-1][1] > seconds * 1e9:
                return
            time.sleep(0.05)

    def stop(self):
        keep = os.environ.get("QUENNEL_BENCH_KEEP_TRACE")
        if keep and os.path.exists(self.trace):
            shutil.copy(self.trace, keep)
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def wait_end(program, pressed, ended, settle_s=1.0, timeout=900):
    """The first frame after the press whose status shows the end and that the later frames left
    unchanged for settle_s; `ended(frame)` tells a final frame."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        program.read_frames()
        after = [f for f in program.frames if f[0] >= pressed]
        if after and ended(after[-1]):
            last_status = after[-1][3]
            first = len(after) - 1
            while first > 0 and ended(after[first - 1]) and after[first - 1][3] == last_status:
                first -= 1
            if now_ns() - after[-1][1] >= settle_s * 1e9 or now_ns() - after[first][1] >= settle_s * 1e9:
                frames = after[:first + 1]
                gaps = [b[1] - a[1] for a, b in zip(frames, frames[1:])]
                gap = max(gaps + [frames[0][1] - pressed]) / 1e6
                work = max(f[2] for f in frames) / 1e3
                return (after[first][1] - pressed) / 1e9, gap, work, len(frames), last_status
        time.sleep(0.05)
    raise RuntimeError("the job did not end")


def status_matches(pattern):
    rx = re.compile(pattern)
    return lambda frame: any(rx.search(s) for s in frame[3])


def drop_caches():
    """Writes back what is dirty, then drops the page cache, the folder entries and the inodes."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def fd_command():
    """Debian's fd-find names the program fdfind."""
    return "fdfind" if shutil.which("fdfind") else "fd"


def timed_peer(cpus, command):
    t0 = now_ns()
    subprocess.run(["taskset", "-c", cpus, "bash", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (now_ns() - t0) / 1e9


# -- the jobs: (setup before the press, the press, the end) -------------------------------------

def search_job(mask, content=None, regex=False):
    def run(program, warm):
        program.key("alt+F7")
        field = program.wait_item("##search_mask", "Rechercher")
        program.click(field)
        program.key("ctrl+a")
        program.type(mask)
        if content is not None:
            program.click(program.wait_item("##search_content", "Rechercher"))
            program.key("ctrl+a")
            program.type(content)
            program.click(program.wait_item("Case sensitive", "Rechercher"))
        if regex:
            program.click(program.wait_item("Regular expression", "Rechercher"))
        button = program.wait_item("Search", "Rechercher")
        program.move_to(button)
        warm()
        program.quiet(0.5)
        pressed = now_ns()
        program.xdotool("click", "1")
        return pressed, status_matches(r"result\(s\) out of")
    return run


def key_job(keys, end_pattern):
    def run(program, warm):
        warm()
        pressed = program.key(keys, lambda: program.quiet(0.5))
        return pressed, status_matches(end_pattern)
    return run


def copy_job(program, warm):
    # The left pane shows the folder that holds only the source; End puts the cursor on it.
    program.key("End")
    warm()
    pressed = program.key("F5", lambda: program.quiet(0.5))
    return pressed, copy_end(program)



def copy_end(program):
    """A copy's end: the operation's outcome is drawn and no progress (a fresh program has no
    earlier operation)."""
    def ended(frame):
        running = any(re.search(r"/ [0-9,. ]+ file\(s\)", s) for s in frame[3])
        return not running and any(re.search(r"item\(s\)", s) for s in frame[3])
    return ended


def main():
    # A stop (a time limit's SIGTERM) still stops the program and Xvfb.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("job")
    parser.add_argument("--cpus", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    data = os.environ.get("QUENNEL_BENCH_DATA", "/work/bench-data")
    binary = os.environ.get("QUENNEL_BINARY", os.path.join(ROOT, "build-release", "quennel"))
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < args.cpus:
        print("%s on %d processors: skipped, started on %d (%s)" % (args.job, args.cpus, len(allowed),
                                                                    ",".join(map(str, allowed))))
        return
    cpus = ",".join(map(str, allowed[:args.cpus]))
    trees = lambda kind: subprocess.run([sys.executable, os.path.join(HERE, "window_trees.py"), data, kind], check=True,
                                        capture_output=True, text=True).stdout.strip()

    job = args.job
    cold = job.endswith("_cold")
    if cold:
        job = job[:-len("_cold")]
        if os.geteuid() != 0:
            sys.exit("a cold benchmark drops the page cache: it runs as root")
    peers = []  # (name, command, target); the last is the one of the ratio line
    left = right = None
    reset = None
    if job.startswith("search_"):
        tree = trees("search")
        left = right = tree
        if job == "search_names_window":
            run = search_job("*.txt")
            peers = [("fd -u -g", "%s -u -g '*.txt' '%s'" % (fd_command(), tree), 1.0),
                     ("find -iname", "find '%s' -iname '*.txt'" % tree, 0.6)]
        elif job == "search_content_window":
            run = search_job("*", "lantern")
            peers = [("rg -F -l", "rg -F -l --no-ignore --hidden lantern '%s'" % tree, 1.0),
                     ("grep -r -F -l", "grep -r -F -l lantern '%s'" % tree, 0.6 if cold else 0.4)]
        elif job == "search_regex_window":
            run = search_job("*", "lan[t]ern", regex=True)
            peers = [("grep -r -P -l", "grep -r -P -l 'lan[t]ern' '%s'" % tree, 0.6)]
        else:
            sys.exit("unknown job " + job)
    elif job == "disk_usage_window":
        tree = trees("search")
        left = right = tree
        run = key_job("ctrl+shift+d", r"used on disk")
        peers = [("gdu -n -p", "gdu -n -p '%s'" % tree, 1.0), ("du -s", "du -s '%s'" % tree, 0.6)]
    elif job == "compare_window":
        tree = trees("compare")
        left, right = os.path.join(tree, "left"), os.path.join(tree, "right")
        run = key_job("ctrl+shift+s", r"action\(s\) selected")
        peers = [("rsync -n -a --delete", "rsync -n -a --delete '%s/' '%s/'" % (left, right), 1.0)]
    elif job == "copy_tree_window":
        tree = trees("copy")
        left = os.path.join(tree, "from")
        right = os.path.join(tree, "to")

        def reset():
            shutil.rmtree(right, ignore_errors=True)
            os.makedirs(right)
        run = copy_job
        peers = [("cp -r", "cp -r '%s/source' '%s/peer'" % (left, right), 0.5)]
    else:
        sys.exit("unknown job " + job)

    # Right before each press the tree is read again (untimed: the last peer, or the copy's source
    # read whole), as the peers find it read by the run before theirs: this machine's page cache
    # loses some of it within seconds while the program starts.
    if job == "copy_tree_window":
        warm_command = "find '%s/source' -type f -exec cat {} + > /dev/null" % left
    else:
        warm_command = peers[-1][1]
    warm = drop_caches if cold else lambda: timed_peer(cpus, warm_command)
    if cold and job not in ("search_names_window", "search_content_window", "disk_usage_window", "compare_window"):
        sys.exit("no cold form of " + job)

    display = Display(cpus)
    ours, gaps, works, rss, peer_times = [], [], [], [], {name: [] for name, _, _ in peers}
    try:
        for _, command, _ in ([] if cold else peers):  # warm cache
            if reset:
                reset()
            timed_peer(cpus, command)
        for i in range(args.runs):
            if reset:
                reset()
            program = Program(binary, display, cpus, left, right)
            try:
                program.wait_window()
                program.quiet(1.0)
                pressed, ended = run(program, warm)
                seconds, gap, work, frames, status = wait_end(program, pressed, ended)
                peak = program.peak_rss_mb()
            finally:
                program.stop()
            if job == "copy_tree_window":
                subprocess.run(["sync", "-f", right])
            ours.append(seconds)
            gaps.append(gap)
            works.append(work)
            rss.append(peak)
            line = "run %d on %d processors: ours %.3f s (%d frames, longest gap %.0f ms, longest frame work %.1f ms, peak RSS %.0f MB; %s)" % (
                i + 1, args.cpus, seconds, frames, gap, work, peak, " | ".join(status))
            for name, command, _ in peers:
                if reset:
                    reset()
                if cold:
                    drop_caches()
                t = timed_peer(cpus, command)
                if reset:
                    subprocess.run(["sync", "-f", right])
                peer_times[name].append(t)
                line += "; %s %.3f s" % (name, t)
            print(line, flush=True)
    finally:
        display.stop()

    mo = statistics.median(ours)
    print("%s on %d processors: ours median %.3f s (min %.3f, max %.3f), longest frame gap %.0f ms (target <= 100), peak RSS %.0f MB%s"
          % (args.job, args.cpus, mo, min(ours), max(ours), max(gaps), max(rss),
             " (target <= 300)" if job == "compare_window" else ""))
    load = os.getloadavg()
    print("load average %.1f %.1f %.1f on %d processors (shared machine); ran on processors %s" % (
        load[0], load[1], load[2], os.cpu_count(), cpus))
    # The targets hold on 4 processors; on fewer, each may be 25 % higher.
    allowance = 1.25 if args.cpus < 4 else 1.0
    for name, _, target in peers:
        mp = statistics.median(peer_times[name])
        print("%s: ratio %.2f against %s (median %.3f s) (target ≤ %g)" % (args.job, mo / mp, name, mp, target * allowance))
    name, _, target = peers[-1]
    mp = statistics.median(peer_times[name])
    print("%s: ratio %.2f (target ≤ %g)" % (args.job, mo / mp, target * allowance))


if __name__ == "__main__":
    main()

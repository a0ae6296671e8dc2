#!/usr/bin/env python3
"""The program's peak memory (VmHWM) while the LargeIcons view of a folder of 20,000 pictures is
scrolled from its top to its end by the wheel, each notch given time for the thumbnails in view: the
release program under Xvfb with the Mesa software renderer (whose textures are the program's own
memory), on the first 4 processors it may use. Prints "thumbnails_scroll_memory: ratio R (target ≤
1.0)", R being the peak over the thumbnails' budget (256 MiB) plus 200 MiB."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import window_bench  # noqa: E402

PICTURES = 20000
BUDGET_MB = 256
ALLOWANCE_MB = 200


def make_pictures(folder):
    os.makedirs(folder)
    first = os.path.join(folder, "p00000.jpg")
    subprocess.run(["convert", "-size", "640x480", "gradient:orange-blue", first], check=True)
    for i in range(1, PICTURES):
        shutil.copyfile(first, os.path.join(folder, "p%05d.jpg" % i))


def peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def grid_cells(program):
    return [item for item in program.items() if "icon_grid_left" in item["window"]]


def main():
    cpus = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:4])
    work = tempfile.mkdtemp(prefix="quennel-scroll-memory-")
    display = None
    proc = None
    try:
        pictures = os.path.join(work, "pictures")
        make_pictures(pictures)
        home = os.path.join(work, "home")
        config_dir = os.path.join(home, ".config/Quennel/Quennel/config")
        os.makedirs(config_dir)
        with open(os.path.join(config_dir, "config.json"), "w") as out:
            json.dump({"theme": "Dark", "lang": "En", "hide_about_on_startup": True, "view_mode": "LargeIcons",
                       "left_path": pictures, "right_path": work}, out)
        display = window_bench.Display(cpus)
        binary = os.path.join(window_bench.ROOT, "build-release", "quennel")
        # The window benchmark's program, in this home.
        program = window_bench.Program.__new__(window_bench.Program)
        program.home = home
        program.trace = os.path.join(home, "frames.txt")
        program.shot = os.path.join(home, "shot.png")
        program.items_path = os.path.join(home, "items.jsonl")
        program.env = dict(os.environ, DISPLAY=display.name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local/share"), LIBGL_ALWAYS_SOFTWARE="1",
                           QUENNEL_FRAME_TRACE=program.trace, QUENNEL_SCREENSHOT=program.shot, QUENNEL_ITEMS=program.items_path)
        program.proc = proc = subprocess.Popen(["taskset", "-c", cpus, binary], env=program.env, stdout=subprocess.DEVNULL,
                                               stderr=open(os.path.join(home, "stderr.txt"), "w"))
        program.window, program.offset, program.frames = None, 0, []
        program.wait_window()
        program.quiet()
        cells = grid_cells(program)
        while not cells:
            time.sleep(0.2)
            cells = grid_cells(program)
        program.move_to(cells[0])
        start_mb = peak_mb(proc.pid)
        last = None
        unchanged = 0
        started = time.time()
        while unchanged < 3 and time.time() - started < 1800:
            # A notch moves the grid a fraction of a row: thirty at a time, then a pause for the
            # thumbnails in view.
            program.xdotool("click", "--repeat", "30", "--delay", "10", "5")
            time.sleep(0.3)
            ids = sorted(item["id"] for item in grid_cells(program))
            unchanged = unchanged + 1 if ids == last else 0
            last = ids
        peak = peak_mb(proc.pid)
        print("start %.0f MiB, peak %.0f MiB over %d pictures scrolled in %.0f s" % (start_mb, peak, PICTURES, time.time() - started))
        print("thumbnails_scroll_memory: ratio %.2f (target ≤ 1.0, i.e. %.0f of %d MiB)" %
              (peak / (BUDGET_MB + ALLOWANCE_MB), peak, BUDGET_MB + ALLOWANCE_MB))
    finally:
        if proc is not None:
            proc.terminate()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if display is not None:
            display.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

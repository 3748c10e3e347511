#!/usr/bin/env python3
"""Times the login of the real Vemra as a user makes it: the program started on a
data folder, the account typed into the login dialog and Enter pressed, until the
main window stands idle (shown, and no processor time used for half a second).

    xvfb-run -a -s "-screen 0 1280x800x24" python3 scripts/time-login.py \
        [--build build] [--runs 5] DATAFOLDER [DATAFOLDER...]

Each data folder needs its Data.mdb (bench_login --keep=DIR builds a filled one).
The starts of the folders are taken in turn; the median of each is printed, and
its ratio to the first folder's. Keys reach the dialog through the X server's
test extension, as typed keys do; the gateway is the simulator's demo account.
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

TICK = os.sysconf("SC_CLK_TCK")


class Keyboard:
    def __init__(self):
        self.d = x11.XOpenDisplay(None)
        if not self.d:
            sys.exit("no X display: run under xvfb-run")

    def key(self, name, shift=False, ctrl=False):
        mods = (["Shift_L"] if shift else []) + (["Control_L"] if ctrl else [])
        codes = [x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(m.encode())) for m in mods]
        code = x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(name.encode()))
        for c in codes:
            xtst.XTestFakeKeyEvent(self.d, c, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        for c in reversed(codes):
            xtst.XTestFakeKeyEvent(self.d, c, 0, 0)
        x11.XFlush(self.d)
        time.sleep(0.02)

    def type(self, text):
        for ch in text:
            self.key(ch)


def windows():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return re.findall(r'0x[0-9a-f]+ "([^"]*)"', out)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_for(pred, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.01)
    return False


def one_start(vemra, home, env, kb):
    run = tempfile.mkdtemp(prefix="vemra-run-")
    e = dict(env, VEMRA_HOME=home, VEMRA_RUNTIME_DIR=run)
    p = subprocess.Popen([vemra], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: any(w.startswith("登录") for w in windows()), 60):
            raise RuntimeError(f"no login dialog for {home}: {windows()} exit {p.poll()}")
        time.sleep(0.5)  # the dialog takes the focus
        kb.key("a", ctrl=True)
        kb.type("demo")
        kb.key("Return")
        kb.key("a", ctrl=True)
        kb.type("demo123")
        before = set(windows())
        kb.key("Return")
        t0 = time.monotonic()
        c0 = cpu_ticks(p.pid)
        main_seen = lambda: any(w.startswith("Vemra") for w in set(windows()) - before) or any(
            w.startswith("Vemra ") for w in windows())
        if not wait_for(main_seen, 60):
            raise RuntimeError("no main window")
        last_busy, last = time.monotonic(), cpu_ticks(p.pid)
        while time.monotonic() - last_busy < 0.5:
            time.sleep(0.01)
            now = cpu_ticks(p.pid)
            if now != last:
                last, last_busy = now, time.monotonic()
        return (last_busy - t0) * 1000, (last - c0) * 1000 / TICK
    finally:
        p.send_signal(signal.SIGKILL)  # the exit's compaction is not part of a start
        p.wait()
        shutil.rmtree(run, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("homes", nargs="+")
    a = ap.parse_args()
    simlog = tempfile.NamedTemporaryFile(prefix="gatewaysim-", suffix=".log")
    sim = subprocess.Popen([os.path.join(a.build, "tools", "gatewaysim"), "--port", "0", "--demo"],
                           stdout=simlog, stderr=subprocess.STDOUT)
    try:
        port = None
        for _ in range(100):
            m = re.search(r"^PORT (\d+)", open(simlog.name).read(), re.M)
            if m:
                port = m.group(1)
                break
            time.sleep(0.1)
        if not port:
            sys.exit("the simulator did not start")
        env = dict(os.environ, VEMRA_HOSTS=f"127.0.0.1:{port}", VEMRA_WEB_HOST=f"127.0.0.1:{port}")
        kb = Keyboard()
        vemra = os.path.join(a.build, "app", "Vemra")
        times = {h: [] for h in a.homes}
        for _ in range(a.runs):
            for h in a.homes:
                times[h].append(one_start(vemra, os.path.abspath(h) + "/", env, kb))
        first = None
        for h in a.homes:
            wall = statistics.median(t[0] for t in times[h])
            cpu = statistics.median(t[1] for t in times[h])
            first = first or (wall, cpu)
            print(f"{h}: Enter on 登录 to an idle main window {wall:.0f} ms wall, {cpu:.0f} ms processor "
                  f"(median of {a.runs}); {wall / first[0]:.2f} x wall, {cpu / max(first[1], 1):.2f} x processor "
                  f"of {a.homes[0]}")
    finally:
        sim.kill()
        sim.wait()


if __name__ == "__main__":
    main()

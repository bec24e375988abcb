#!/usr/bin/env python3
"""Starts the Windows program under Wine over and over in its three start-up cases (start
document found, start document missing, port in use) and counts how each run ended.  A run
that crashes, hangs or ends with another status than its case's keeps its Wine log (WINEDEBUG, for instance
+tid,+seh) in the output folder.  Usage:
  windows_startup_loop.py <autorun.exe> <probe.exe> <rounds> <output folder> [case,case...]
WINEPREFIX and DISPLAY name a warm Wine prefix and its X server (scripts/windows-startup-loop)."""
import collections
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autorun_fixture import Book, free_port, wait_until  # noqa: E402

WINE = "/usr/lib/wine/wine64"
PAGE = "<!DOCTYPE html><title>책</title>\n"
CRASH_MARKS = ("Unhandled exception", "Backtrace:", "winedbg", "page fault")


def probe(probe_exe, *args):
    done = subprocess.run([WINE, probe_exe, *args], capture_output=True, timeout=60,
                          env=dict(os.environ, WINEDEBUG="-all"))
    return done.returncode


def backtraces(log):
    """Every thread's stack of the hanging program (the loop's only one), as Wine's debugger sees it."""
    env = dict(os.environ, WINEDEBUG="-all")
    listing = subprocess.run([WINE, "winedbg", "--command", "info thread"], capture_output=True, timeout=120,
                             env=env).stdout.decode("utf-8", "replace")
    pid, threads = None, []
    for line in listing.splitlines():
        fields = line.split()
        if not line.startswith("\t") and fields:
            if pid is not None:
                break
            if line.rstrip().endswith("autorun.exe"):
                pid = "0x" + fields[0]
        elif pid is not None and fields:
            threads.append("0x" + fields[0])
    log.write(b"\n== backtraces of %s, threads %s\n" % (str(pid).encode(), " ".join(threads).encode()))
    log.flush()
    if pid is not None:
        commands = "".join("bt %s\n" % thread for thread in threads) + "detach\nquit\n"
        try:
            subprocess.run([WINE, "winedbg", pid], input=commands.encode(), stdout=log, stderr=subprocess.STDOUT,
                           timeout=180, env=env)
        except subprocess.TimeoutExpired:
            log.write(b"\n== the debugger did not finish\n")


def make_book(autorun, files, browser):
    """A book whose browser calls go to the one recording command of the loop."""
    book = Book(autorun, files)
    os.remove(book.program)
    book.program = os.path.join(book.folder, "autorun.exe")
    shutil.copy2(autorun, book.program)
    book.root = os.path.dirname(browser)
    return book


def found(book, probe_exe):
    return wait_until(lambda: book.browser_call() is not None, 60) and probe(probe_exe, "close") == 0


def missing(book, probe_exe):
    return probe(probe_exe, "box") == 0


def port_in_use(book, probe_exe):
    return probe(probe_exe, "box") == 0 and probe(probe_exe, "close") == 0


# How each case is driven, its book, and its exit status (1 after a start-up error).
CASES = {
    "found": (found, lambda port: {"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE}, 0),
    "missing": (missing, lambda port: {"run.txt": "server_port:%d\r\ncont_file:nothing.html\r\n" % port}, 1),
    "port-in-use": (port_in_use, lambda port: {"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE}, 1),
}


def run_once(name, autorun, probe_exe, log_path, browser):
    drive, files, expected = CASES[name]
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
        if name == "port-in-use":
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
        else:
            port = free_port()
        book = make_book(autorun, files(port), browser)
        try:
            with open(log_path, "wb") as log:
                process = subprocess.Popen([WINE, book.program], cwd=book.elsewhere, stdin=subprocess.DEVNULL,
                                           stdout=log, stderr=subprocess.STDOUT)
                driven = drive(book, probe_exe)
                try:
                    status = process.wait(30)
                except subprocess.TimeoutExpired:
                    backtraces(log)
                    process.kill()
                    process.wait()
                    status = "hang"
                log.write(b"\n== driven: %s\n" % str(driven).encode())
        finally:
            shutil.rmtree(os.path.dirname(book.folder), ignore_errors=True)
            call = os.path.join(book.root, "browser-call.txt")
            if os.path.exists(call):
                os.remove(call)
    with open(log_path, "rb") as log:
        text = log.read().decode("utf-8", "replace")
    if status == "hang":
        return "hang"
    if any(mark in text for mark in CRASH_MARKS):
        return "crash"
    if status != expected or not driven:
        return "status %s%s" % (status, "" if driven else ", not driven")
    return "ok"


def main():
    autorun, probe_exe, rounds, output = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    cases = sys.argv[5].split(",") if len(sys.argv) > 5 else list(CASES)
    os.makedirs(output, exist_ok=True)
    # One recording browser command for every run: one registry write instead of one a run.
    recorder = Book(autorun)
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ",
                    "/d", recorder.browser, "/f"], capture_output=True, timeout=60, env=dict(os.environ, WINEDEBUG="-all"))
    counts = collections.Counter()
    started = time.monotonic()
    for round_ in range(1, rounds + 1):
        for name in cases:
            log_path = os.path.join(output, "%s-%03d.log" % (name, round_))
            outcome = run_once(name, autorun, probe_exe, log_path, recorder.browser)
            counts[(name, outcome)] += 1
            if outcome == "ok":
                os.remove(log_path)
            else:
                print("round %d %s: %s (log %s)" % (round_, name, outcome, log_path), flush=True)
        if round_ % 5 == 0:
            print("after %d rounds, %.0f s: %s" % (round_, time.monotonic() - started, dict(counts)), flush=True)
    recorder.remove()
    print("== %d rounds in %.0f s" % (rounds, time.monotonic() - started))
    for (name, outcome), count in sorted(counts.items()):
        print("%-12s %-28s %d" % (name, outcome, count))
    return 0 if all(outcome == "ok" for _, outcome in counts) else 1


if __name__ == "__main__":
    sys.exit(main())

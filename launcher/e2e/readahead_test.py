#!/usr/bin/env python3
"""Reading ahead from a slow disc, end to end: the program and a small book on the simulated
disc of the benchmark (bench/disc.py, FUSE, 30 ms per seek), a stand-in browser over HTTP.

- The start document and every file it is shown with (a style sheet's import too) are read
  from the disc while the browser starts, before it asks: its requests cause no disc read.
- The page it links as next is read ahead as well.
- While reading ahead goes on, a request for a file nobody links waits at most for one read
  of reading ahead: the drive's queue serves no more of them before it.

Usage: readahead_test.py <autorun> <disc.py>. Ends with 77 (skipped) where FUSE is not available."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from autorun_fixture import free_port, wait_until

SKIPPED = 77
SEEK_MS = 30


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


def get(port, path):
    """One request on its own connection: the status and the body."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), body


def page(title, head="", body=""):
    return f"<!DOCTYPE html><html><head><title>{title}</title>{head}</head><body>{body}</body></html>\n"


def main():
    autorun, disc = sys.argv[1], sys.argv[2]
    if not sys.platform.startswith("linux"):
        skip("FUSE is tested on Linux only")
    if not os.path.exists("/dev/fuse") or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        skip("no usable /dev/fuse")
    if shutil.which("fusermount3") is None:
        skip("fusermount3 missing (Debian's fuse3)")
    if subprocess.run(["/usr/bin/python3", "-c", "import fusepy"], capture_output=True).returncode != 0:
        skip("fusepy missing (Debian's python3-fusepy)")

    root = tempfile.mkdtemp(prefix="autorun-readahead-")
    source, mount, log = os.path.join(root, "disc"), os.path.join(root, "mnt"), os.path.join(root, "reads.jsonl")
    os.makedirs(mount)
    port = free_port()
    start_files = ["/start.html", "/css/base.css", "/css/style.css", "/js/a.js", "/pics/logo.png"]
    files = {
        "run.txt": f"server_port:{port}\ncont_file:start.html\n",
        "start.html": page("start", '<link rel="stylesheet" href="css/style.css"><link rel="next" href="two.html">'
                                    '<script src="js/a.js"></script>', '<img src="pics/logo.png"><a href="two.html">next</a>'),
        "css/style.css": "@import url(base.css);\nbody { margin: 0 }\n",
        "css/base.css": "p { color: black }\n" * 100,
        "js/a.js": "var a = 1;\n" * 1000,
        "pics/logo.png": os.urandom(20000),
        "two.html": page("two", "", '<img src="two.png">' + "".join(f'<a href="p{i:02d}.html">{i}</a>' for i in range(120))),
        "two.png": os.urandom(5000),
        "late.png": os.urandom(3000),
    }
    files.update({f"p{i:02d}.html": page(f"p{i}", "", "x" * 25000) for i in range(120)})
    # Between the pages on the disc, files nobody links: each page costs a seek.
    files.update({f"p{i:02d}.pad": b"\0" * 100000 for i in range(120)})
    for name, data in files.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
    shutil.copy2(autorun, os.path.join(source, "autorun"))
    browser = os.path.join(root, "browser.sh")
    called = os.path.join(root, "browser-called")
    with open(browser, "w") as f:
        f.write(f"#!/bin/sh\ntouch '{called}'\n")
    os.chmod(browser, 0o755)

    drive = program = None
    try:
        drive = subprocess.Popen(["/usr/bin/python3", disc, source, mount, "--seek-ms", str(SEEK_MS), "--log", log],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_until(lambda: os.path.ismount(mount) or drive.poll() is not None, 20) or not os.path.ismount(mount):
            drive.kill()
            skip("the simulated disc cannot be mounted here: " + drive.communicate()[0].decode(errors="replace")[-300:])
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BROWSER"] = browser
        program = subprocess.Popen([os.path.join(mount, "autorun")], cwd=root, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        assert wait_until(lambda: os.path.exists(called), 30), "the program did not start the browser"

        def read_from_disc(names):
            try:
                with open(log) as f:
                    seen = {json.loads(line)["path"] for line in f}
            except OSError:
                return False
            return all(name in seen for name in names)

        # A browser takes a second or more to start; meanwhile the start document is read.
        # (A build with sanitizers starts slower: no fixed time.)
        assert wait_until(lambda: read_from_disc(start_files), 60), "the start document's files were not read ahead"
        asked = time.monotonic()
        for name in start_files:
            status, body = get(port, name)
            assert status == 200 and body == (files[name[1:]] if isinstance(files[name[1:]], bytes)
                                              else files[name[1:]].encode()), (name, status)
        # The reader is on the start page: the page it names next is read in the pause.
        assert wait_until(lambda: read_from_disc(["/two.html", "/two.png"]), 60), "the next page was not read ahead"
        asked_two = time.monotonic()
        status, _ = get(port, "/two.html")
        assert status == 200
        # The reader is on page two now: its 120 links are read ahead, one read at a time.
        time.sleep(0.6)
        late_asked = time.monotonic()
        status, _ = get(port, "/late.png")
        assert status == 200
        time.sleep(0.6)  # reading ahead goes on after a quiet moment

        reads = [json.loads(line) for line in open(log)]
        early = [r for r in reads if r["ended"] < asked]
        ahead_tids = {r["tid"] for r in early if r["path"] in start_files}
        for name, when in [(name, asked) for name in start_files] + [("/two.html", asked_two), ("/two.png", asked_two)]:
            of_file = [r for r in reads if r["path"] == name]
            assert of_file, f"{name} was never read from the disc"
            late = [r for r in of_file if r["ended"] >= when]
            assert not late, f"{name} was read from the disc after the browser asked: {late}"
        assert len(ahead_tids) == 1, f"reading ahead should be one thread: {ahead_tids}"
        late = [r for r in reads if r["path"] == "/late.png"]
        assert late and late[0]["tid"] not in ahead_tids, late
        waited_behind = late[0]["passed"]
        going_on = [r for r in reads if r["path"].startswith("/p") and r["began"] > late[0]["ended"]]
        assert going_on, ("reading ahead was not under way around the request: the test shows nothing",
                          [(r["path"], round(r["began"] - asked, 3)) for r in reads[-8:]])
        assert waited_behind <= 1, f"the request waited behind {waited_behind} reads of reading ahead"
        print(f"start document's {len(start_files)} files read ahead, before the browser asked "
              f"({sum(1 for r in early if r['path'] in start_files)} reads); the late request waited behind "
              f"{waited_behind} read(s), {(late[0]['ended'] - late_asked) * 1000:.0f} ms in all")
    finally:
        if program is not None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if drive is not None:
            for _ in range(50):
                if subprocess.run(["fusermount3", "-u", mount], stderr=subprocess.DEVNULL).returncode == 0:
                    break
                time.sleep(0.1)
            try:
                drive.wait(10)
            except subprocess.TimeoutExpired:
                drive.kill()
                drive.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

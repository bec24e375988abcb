#!/usr/bin/env python3
"""The check of disc images: one image made at test time from a small book for each fault a
disc can bring (8.3 names, Joliet without Rock Ridge, a link the Joliet names drop, a link out
of the image, a name longer than Joliet holds, a run.txt in CP949), each with the finding it
must give, and one clean image that checks OK.
Usage: image_check_test.py <path of the built autorun>"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

autorun = os.path.abspath(sys.argv[1])
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
LONG = "a-chapter-whose-name-is-longer-than-the-sixty-four-characters-of-joliet.html"
KOREAN = "표지.html"
failures = []
passes = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    (passes if condition else failures).append(what)


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def small_book(folder):
    write(folder, "ecatalog5.html", '<link rel="stylesheet" href="css/book.css"><a href="chapter.html">1</a>'
                                    '<img src="images/cover.png">')
    write(folder, "chapter.html", '<p>one</p><a href="ecatalog5.html">back</a>')
    write(folder, "css/book.css", "body { margin: 0 }")
    write(folder, "images/cover.png", b"\x89PNG cover")
    shutil.copy2(autorun, os.path.join(folder, "autorun"))
    os.chmod(os.path.join(folder, "autorun"), 0o755)


def link_in(folder):
    write(folder, "images/real.png", b"\x89PNG real")
    os.symlink("real.png", os.path.join(folder, "images/shared.png"))
    write(folder, "chapter.html", '<img src="images/shared.png">')


def link_out(folder):
    os.symlink("/home/author/pictures/cover.png", os.path.join(folder, "images/away.png"))
    write(folder, "chapter.html", '<img src="images/away.png">')


def long_name(folder):
    write(folder, LONG, "<p>long</p>")
    write(folder, "chapter.html", f'<a href="{LONG}">long</a>')


def korean_run_file(folder):
    write(folder, KOREAN, '<a href="ecatalog5.html">x</a>')
    write(folder, "run.txt", ("cont_file:" + KOREAN + "\r\nserver_port:8123\r\n").encode("cp949"))


XORRISO = ["xorriso", "-as", "mkisofs", "-quiet", "-r", "-J"]
# name, how the book differs, the tool's arguments, exit status, lines the output must hold
CASES = [
    ("clean", None, XORRISO, 0, ["note: Windows reads the Joliet names", "note: Linux reads the Rock Ridge names",
                                 "OK: "]),
    ("level 1 (8.3)", None, ["genisoimage", "-quiet"], 1,
     ["missing: ecatalog5.html -> ECATALOG.HTM (on Windows: the image's ISO 9660 names cut it to ECATALOG.HTM)",
      "missing: ecatalog5.html -> ecatalog.htm (on Linux: the image's ISO 9660 names cut it to ecatalog.htm)"]),
    ("Joliet without Rock Ridge", None, ["genisoimage", "-quiet", "-J"], 1,
     ["note: Windows and Linux read the Joliet names",
      "not executable: autorun (the image has no Rock Ridge mode bits"]),
    ("a link Joliet drops", link_in, XORRISO, 1,
     ["link: images/shared.png -> real.png (on Windows: the Joliet names drop this link",
      "missing: images/shared.png (on Windows: no such file) in chapter.html:1:"]),
    ("a link out of the image", link_out, XORRISO, 1,
     ["link: images/away.png -> /home/author/pictures/cover.png (on Linux: the link leads out of the image"]),
    ("a long name", long_name, XORRISO, 1,
     [f"name changed: {LONG} -> ", "Joliet names hold 64 characters"]),
    # Both programs read it alike: the start document is found on both systems.
    ("a run.txt in CP949", korean_run_file, XORRISO, 0,
     [f"note: Windows reads the Joliet names; run.txt read as CP949 (not valid UTF-8): port 8123, start document {KOREAN}",
      f"note: Linux reads the Rock Ridge names; run.txt read as CP949 (not valid UTF-8): port 8123, start document {KOREAN}"]),
]

root = tempfile.mkdtemp(prefix="autorun-images-")
try:
    for name, change, tool, status, expected in CASES:
        book = os.path.join(root, name.replace(" ", "-") + "-book")
        os.mkdir(book)
        small_book(book)
        if change:
            change(book)
        image = os.path.join(root, name.replace(" ", "-") + ".iso")
        subprocess.run(tool + ["-o", image, book], check=True, capture_output=True, timeout=60)
        started = time.monotonic()
        done = subprocess.run([autorun, "--check", image], env=ENV, capture_output=True, text=True, errors="replace",
                              timeout=60)
        seconds = time.monotonic() - started
        print(f"-- {name}: {seconds:.2f} s, exit {done.returncode}\n{done.stdout}{done.stderr}", end="", flush=True)
        if status is not None:
            check(done.returncode == status, f"{name}: exit status {status} (got {done.returncode})")
        for line in expected:
            check(line in done.stdout, f"{name}: says {line!r}")
        check(os.path.isfile(image + ".check.html"), f"{name}: the report page beside the image")
        check(not [n for n in os.listdir(tempfile.gettempdir()) if n.startswith("autorun-image-")
                   and os.path.getmtime(os.path.join(tempfile.gettempdir(), n)) >= started - 1],
              f"{name}: no temporary folder left")
    # Not an image at all: said on standard error, exit status 1.
    done = subprocess.run([autorun, "--check", autorun], env=ENV, capture_output=True, text=True, timeout=60)
    check(done.returncode == 1 and "Not an ISO 9660 image" in done.stderr, "a file that is no image: said, exit 1")
finally:
    shutil.rmtree(root, ignore_errors=True)

print(f"{len(passes)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)

"""Helpers for the end-to-end checks of the autorun program: a book folder with a copy of
the program, a recording browser command, and a free loopback port."""
import ctypes
import os
import random
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

BROWSER_SCRIPT = """#!/bin/sh
# Records how the program asked for the browser: the argument count, then each argument.
out="$(dirname "$0")/browser-call.txt"
printf '%s\\n' "$#" "$@" > "$out.part"
mv "$out.part" "$out"
"""


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(window_id):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def free_port():
    """A loopback port that nothing listens on at the moment."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def held_ports(count):
    """count consecutive loopback ports, each held by a listening socket that never answers
    (as a program that does not speak HTTP). Returns the sockets; close them to free the ports.
    The run is sought below the ports the system hands out by itself (from 32768 on Linux),
    where a machine busy with thousands of connections still has room."""
    for _ in range(200):
        first = random.randrange(20000, 32000)
        held = []
        try:
            for port in range(first, first + count):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                held.append(s)
                # A port that other tests' connections just left (TIME_WAIT) holds nothing.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("127.0.0.1", port))
                s.listen(4)
            return held
        except OSError:
            for s in held:
                s.close()
    raise RuntimeError("no %d consecutive free ports" % count)


def fill_queues(held):
    """Fills each held port's accept queue with connections nobody accepts: Linux then drops
    every further handshake, and a connect without its own bound waits for minutes.
    Returns the waiting sockets; close them afterwards."""
    waiting = []
    for listener in held:
        port = listener.getsockname()[1]
        for _ in range(8):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            waiting.append(s)
    time.sleep(0.2)
    return waiting


def no_document_message(folder, document):
    """What the program says when the start document is missing: its fixed text, then
    which document was looked for where."""
    return "표시할 문서가 없습니다.\n시작 문서를 찾을 수 없습니다: %s\n(프로그램 폴더: %s)" % (document, folder)


def run_line_message(number, line, message):
    """A wrong server_port line: in Korean which one, then the conversion's own text."""
    return ("run.txt의 %d번째 줄 \"%s\"의 포트 번호가 올바르지 않습니다. server_port에는 1부터 65535까지의 숫자를 "
            "적으십시오.\n%s" % (number, line, message))


def browser_not_started_message(url):
    return "브라우저를 실행할 수 없습니다. 브라우저를 직접 실행하시고 다음 주소로 접속하십시오.\n" + url


STOP_LINE = "이북을 다 읽으셨으면 Ctrl+C를 눌러 이 프로그램을 끝내십시오. (Press Ctrl+C to stop.)\n"


def wait_until(predicate, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class Book:
    """A temporary folder holding a copy of autorun, the given files and a recording browser."""

    def __init__(self, autorun, files=None, source_folder=None, base=None):
        self.root = tempfile.mkdtemp(prefix="autorun-e2e-", dir=base)
        self.folder = os.path.join(self.root, "book")
        if source_folder:
            shutil.copytree(source_folder, self.folder)
        else:
            os.makedirs(self.folder)
        for name, data in (files or {}).items():
            self.write(name, data)
        self.program = os.path.join(self.folder, "autorun")
        shutil.copy2(autorun, self.program)
        self.browser = os.path.join(self.root, "browser.sh")
        with open(self.browser, "w") as f:
            f.write(BROWSER_SCRIPT)
        os.chmod(self.browser, stat.S_IRWXU)
        self.elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(self.elsewhere)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def browser_call(self):
        """The browser command's arguments, or None while it has not run."""
        path = os.path.join(self.root, "browser-call.txt")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        return lines[1:1 + int(lines[0])]

    def start(self, display=None, extra_env=None, command=None):
        """Starts the program from another working folder, with or without a display.
        command, when given, starts it in place of the program's own path."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BROWSER"] = self.browser
        if display:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        return Running(subprocess.Popen(command or [self.program], cwd=self.elsewhere, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class FileReads:
    """The names of the files of one folder read (or opened) since it began to watch, by
    inotify: it sees reads of a FUSE mount as well, where the page cache is dropped at
    every open and cannot tell."""

    IN_ACCESS, IN_OPEN = 0x1, 0x20

    def __init__(self, folder):
        import ctypes
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK)
        if self._fd < 0 or self._libc.inotify_add_watch(self._fd, folder.encode(), self.IN_ACCESS | self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify cannot watch " + folder)
        self.names = set()

    def read(self):
        """Takes the events so far; returns every name read since the start."""
        import struct
        while True:
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                return self.names
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
                if mask & self.IN_ACCESS:
                    self.names.add(name)
                offset += 16 + length

    def close(self):
        os.close(self._fd)


class MountedImage:
    """A folder made into a disc image (ISO 9660 with Joliet and Rock Ridge, by xorriso) and
    mounted read-only: by the kernel's iso9660 where it has one (.kernel), else by fuseiso."""

    def __init__(self, folder, image, mount_point, volume="TARVEX_TEST"):
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-r", "-J", "-V", volume, "-o", image, folder],
                       check=True, capture_output=True, timeout=120)
        self.image = image
        self.folder = mount_point
        os.makedirs(mount_point, exist_ok=True)
        self.kernel = subprocess.run(["mount", "-t", "iso9660", "-o", "loop,ro", image, mount_point],
                                     capture_output=True, timeout=60).returncode == 0
        if not self.kernel:
            done = subprocess.run(["fuseiso", "-p", image, mount_point], capture_output=True, timeout=60)
            if done.returncode != 0:
                raise unittest.SkipTest("the image cannot be mounted here (no iso9660, fuseiso: %s)" %
                                        done.stderr.decode("utf-8", "replace").strip())

    def unmount(self):
        command = ["umount", self.folder] if self.kernel else ["fusermount", "-u", self.folder]
        if subprocess.run(command, capture_output=True, timeout=60).returncode != 0:
            subprocess.run(["umount", "-l", self.folder], capture_output=True, timeout=60)


class Running:
    """A started program whose output is collected as it comes."""

    def __init__(self, process):
        self.process = process
        self._out = bytearray()
        self._err = bytearray()
        self._readers = [threading.Thread(target=self._read, args=(process.stdout, self._out), daemon=True),
                         threading.Thread(target=self._read, args=(process.stderr, self._err), daemon=True)]
        for reader in self._readers:
            reader.start()

    @staticmethod
    def _read(stream, into):
        for chunk in iter(lambda: stream.read1(4096), b""):
            into.extend(chunk)

    @property
    def stdout(self):
        return bytes(self._out).decode("utf-8", "replace")

    @property
    def stderr(self):
        return bytes(self._err).decode("utf-8", "replace")

    def wait_for_output(self, text, seconds=20):
        return wait_until(lambda: text in self.stdout or self.process.poll() is not None, seconds) and text in self.stdout

    def wait(self, seconds=20):
        """The exit status; raises subprocess.TimeoutExpired when it does not end in time."""
        status = self.process.wait(seconds)
        self._finish()
        return status

    def _finish(self):
        for reader in self._readers:
            reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()

    def stop(self, seconds=10):
        """Ends the program if it still runs: SIGTERM, then SIGKILL."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(seconds)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if not self.process.stdout.closed:
            self._finish()


# A book with one fault of each kind every system can hold, for the book check on Linux and
# on Windows alike, and the findings both must print: (kind, subject, page:line), the pages'
# lines as the files below have them. Letter case is left out: Windows forgives it itself.
CHECK_LONG_NAME = "n" * 61 + ".html"
CHECK_BOOK = {
    "index.html": "<!DOCTYPE html>\n<link rel=stylesheet href=css/site.css>\n"
                  "<a href=missing.html>gone</a>\n"
                  "<a href=\"file:///C:/Users/me/book/a.html\">mine</a>\n"
                  "<img src=\"http://127.0.0.1:8080/pic.png\" alt=pic>\n"
                  "<embed src=movie.swf type=application/x-shockwave-flash>\n"
                  "<a href=chapter.html>chapter</a> <a href=../outside.html>up</a>\n"
                  "<a href=" + CHECK_LONG_NAME + ">long</a>\n",
    "css/site.css": "body { color: black }\np { background: url(../fonts/gone.woff) }\n",
    "chapter.html": "<p>chapter</p>\n<script type=module src=js/main.js></script>\n",
    "js/main.js": "import './lib.js';\n",
    "movie.swf": "FWS",
    CHECK_LONG_NAME: "<p>long</p>",
    "orphan.png": "png",
}
CHECK_FINDINGS = {
    ("missing", "missing.html", "index.html:3"),
    ("missing", "fonts/gone.woff", "css/site.css:2"),
    ("missing", "js/lib.js", "js/main.js:1"),
    ("cannot work from a disc", "file:///C:/Users/me/book/a.html", "index.html:4"),
    ("cannot work from a disc", "http://127.0.0.1:8080/pic.png", "index.html:5"),
    ("cannot work from a disc", "../outside.html", "index.html:7"),
    ("no browser plays", "movie.swf", "index.html:6"),
    ("unfit name", CHECK_LONG_NAME, ""),
    ("unreferenced", "orphan.png", ""),
}


def check_findings(output):
    """The findings of the check's lines as CHECK_FINDINGS writes them (the first place only)."""
    found = set()
    for line in output.splitlines()[1:-1]:
        kind, _, rest = line.partition(": ")
        subject = rest.split(" ", 1)[0]
        place = re.search(r"\) in ([^ ,]+):(\d+):\d+", rest)
        found.add((kind, subject, "%s:%s" % place.groups() if place else ""))
    return found

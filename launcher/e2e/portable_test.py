#!/usr/bin/env python3
"""The Linux program that ships, in a Debian 11 system root (glibc 2.31): no symbol
version above GLIBC_2.31, the sample book served in the terminal mode, a run.txt saved
in CP949 with a Korean start document read and served as on Windows, and the window
shown with that root's own GTK 3 on a virtual display (the screenshot
is kept). The program runs by chroot in a private mount namespace that has /proc.
Usage: portable_test.py <autorun> <Debian 11 root> <sample book> <screenshot.png>"""
import os
import re
import shutil
import subprocess
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hashlib  # noqa: E402

from autorun_fixture import Book, MountedImage, free_port, wait_until  # noqa: E402
from window_test import ask_window_to_close, find_window, grab, dark  # noqa: E402

AUTORUN = ROOT = SAMPLE_BOOK = SCREENSHOT = None
OLDEST_GLIBC = (2, 31)


def inside(path):
    """The path as the program sees it in the root."""
    return "/" + os.path.relpath(path, ROOT)


def in_root(arguments):
    """The command that runs arguments (a path inside the root first) by chroot."""
    # exec at every step: the started process is the program itself, and SIGTERM reaches it.
    script = 'root="$1"; shift; mount -t proc proc "$root/proc" && exec chroot "$root" /usr/bin/env -i "$@"'
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "_", ROOT] + arguments


def start_in_root(book, display=None, program=None):
    env = {"BROWSER": inside(book.browser), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    if display:
        env["DISPLAY"] = display
        if os.environ.get("XAUTHORITY"):
            cookie = os.path.join(book.root, "Xauthority")
            shutil.copy(os.environ["XAUTHORITY"], cookie)
            env["XAUTHORITY"] = inside(cookie)
    return book.start(command=in_root(["%s=%s" % item for item in env.items()] + [inside(program or book.program)]))


def get(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.status, answer.read()


class Portable(unittest.TestCase):
    def book(self, port, files=None):
        book = Book(AUTORUN, files or {"run.txt": "server_port:%d\n" % port}, source_folder=SAMPLE_BOOK,
                    base=os.path.join(ROOT, "tmp"))
        self.addCleanup(book.remove)
        return book

    def test_needs_no_symbol_version_above_glibc_2_31(self):
        symbols = subprocess.run(["objdump", "-T", AUTORUN], capture_output=True, text=True, check=True).stdout
        versions = sorted({tuple(int(p) for p in v.split(".")) for v in re.findall(r"GLIBC_([0-9.]+)", symbols)})
        highest = versions[-1]
        print("highest C library version needed: GLIBC_%s" % ".".join(map(str, highest)), file=sys.stderr)
        self.assertLessEqual(highest, OLDEST_GLIBC)
        needed = subprocess.run(["objdump", "-p", AUTORUN], capture_output=True, text=True, check=True).stdout
        libraries = set(re.findall(r"NEEDED\s+(\S+)", needed))
        # The C++ run-time is linked in; GTK is loaded only when a display is named.
        self.assertFalse({name for name in libraries if "stdc++" in name or "gtk" in name}, libraries)

    def test_serves_the_sample_book_in_the_terminal(self):
        port = free_port()
        book = self.book(port)
        program = start_in_root(book)
        self.addCleanup(program.stop)
        self.assertTrue(program.wait_for_output("ver 2.0.3", 30), program.stderr)
        self.assertIn("URL : http://127.0.0.1:%d/ecatalog5.html" % port, program.stdout)
        with open(os.path.join(SAMPLE_BOOK, "ecatalog5.html"), "rb") as f:
            self.assertEqual(get("http://127.0.0.1:%d/ecatalog5.html" % port), (200, f.read()))
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 10))
        self.assertEqual(book.browser_call(), ["http://127.0.0.1:%d/ecatalog5.html" % port])
        program.process.terminate()
        self.assertEqual(program.wait(20), 0, program.stderr)

    def test_reads_a_run_file_saved_by_a_korean_notepad(self):
        # CP949, as a Korean Windows saves it: the same disc opens here as there. The C
        # library's converter is the root's own (its gconv modules, loaded at run time).
        port = free_port()
        name = "표지.html"
        run_file = ("server_port:%d\r\ncont_file:%s\r\n" % (port, name)).encode("cp949")
        book = self.book(port, {"run.txt": run_file, name: "<p>cover</p>", "chapter:1.html": "<p>one</p>"})
        check = subprocess.run(in_root(["LANG=C.UTF-8", "PATH=/usr/bin:/bin", inside(book.program), "--check"]),
                               capture_output=True, text=True, timeout=60)
        self.assertIn("run.txt read as CP949 (not valid UTF-8)", check.stdout, check.stderr)
        self.assertIn("from " + name, check.stdout)
        program = start_in_root(book)
        self.addCleanup(program.stop)
        self.assertTrue(program.wait_for_output("ver 2.0.3", 30), program.stderr)
        self.assertIn("URL : http://127.0.0.1:%d/%s" % (port, name), program.stdout)
        quoted = urllib.parse.quote(name)
        self.assertEqual(get("http://127.0.0.1:%d/%s" % (port, quoted)), (200, b"<p>cover</p>"))
        self.assertEqual(get("http://127.0.0.1:%d/chapter:1.html" % port), (200, b"<p>one</p>"))
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 10))
        self.assertEqual(book.browser_call(), ["http://127.0.0.1:%d/%s" % (port, quoted)])
        program.process.terminate()
        self.assertEqual(program.wait(20), 0, program.stderr)

    def test_serves_the_book_from_a_read_only_disc_image(self):
        port = free_port()
        book = self.book(port)
        image = os.path.join(book.root, "disc.iso")
        disc = MountedImage(book.folder, image, os.path.join(book.root, "disc"))
        self.addCleanup(disc.unmount)
        with open(image, "rb") as f:
            before = hashlib.sha256(f.read()).hexdigest()
        program = start_in_root(book, program=os.path.join(disc.folder, "autorun"))
        self.addCleanup(program.stop)
        self.assertTrue(program.wait_for_output("ver 2.0.3", 30), program.stderr)
        # Every file of the book, as the disc holds it.
        for folder, _, files in os.walk(SAMPLE_BOOK):
            for name in files:
                relative = os.path.relpath(os.path.join(folder, name), SAMPLE_BOOK).replace(os.sep, "/")
                with open(os.path.join(folder, name), "rb") as f:
                    expected = f.read()
                status, body = get("http://127.0.0.1:%d/%s" % (port, urllib.request.quote(relative)))
                self.assertIn(status, (200, 206), relative)  # audio is answered as a range, whole
                self.assertEqual(body, expected, relative)
        if disc.kernel:
            # On a disc's file system a page served has the pages it links to read ahead.
            mounted = "%s/%s" % (disc.folder, "pages/chapter2.html")
            subprocess.run(["sh", "-c", "echo 1 > /proc/sys/vm/drop_caches"], check=False)
            get("http://127.0.0.1:%d/pages/chapter1.html" % port)

            def resident():
                out = subprocess.run(["fincore", "-n", "-o", "RES", mounted], capture_output=True, text=True).stdout
                return out.strip() not in ("", "0B", "0")

            self.assertTrue(wait_until(resident, 10, 0.2), "a linked page was not read ahead from the disc")
        else:
            print("the kernel has no iso9660 here: fuseiso mounted the image, which no system takes for a disc; "
                  "reading ahead is not checked", file=sys.stderr)
        program.process.terminate()
        self.assertEqual(program.wait(20), 0, program.stderr)
        self.assertEqual(program.stderr, "")  # it logged nothing
        with open(image, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), before)

    def test_shows_its_window_with_the_roots_gtk(self):
        port = free_port()
        book = self.book(port)
        program = start_in_root(book, display=os.environ["DISPLAY"])
        self.addCleanup(program.stop)
        window = find_window("Tarvex autorun", 60)
        self.assertIsNotNone(window, program.stderr)
        with open("/proc/%d/maps" % program.process.pid) as f:
            gtk = {line.split()[-1] for line in f if "libgtk-3.so" in line}
        self.assertEqual(len(gtk), 1, gtk)
        # Seen from here the path goes through the root: Debian 11's GTK 3.24.24.
        self.assertTrue(gtk.pop().startswith(ROOT + "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2404."))
        self.assertEqual(get("http://127.0.0.1:%d/ecatalog5.html" % port)[0], 200)

        def url_line_drawn():
            pixels = grab(window, SCREENSHOT)
            return any(dark(pixels[x, y]) for x in range(200, 400) for y in range(122, 142))

        self.assertTrue(wait_until(url_line_drawn, 30, 0.3), "the URL line is not shown")
        pixels = grab(window, SCREENSHOT)
        self.assertIn((0x1F, 0x3A, 0x68), {pixels[x, y] for x in range(96, 306) for y in range(16, 106)})  # logo
        self.assertGreater(len({y for y in range(180, 309) if any(dark(pixels[x, y]) for x in range(8, 401))}), 60)
        ask_window_to_close(window)
        self.assertEqual(program.wait(60), 0, program.stderr)


if __name__ == "__main__":
    AUTORUN, ROOT, SAMPLE_BOOK, SCREENSHOT = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main(verbosity=2)

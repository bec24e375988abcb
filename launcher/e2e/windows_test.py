#!/usr/bin/env python3
"""The Windows program under Wine (x86_64) on an X display, end to end: started from
another folder with a book and run.txt, the URL handed to Wine's browser command, HTTP
from the Linux side, the window's size, texts and Hangul, the animated logo, the boxes
and the end of the program.  Usage:
  windows_test.py <autorun.exe> <probe.exe> <screenshot.png>
WINEPREFIX and DISPLAY name a warm Wine prefix and its X server (scripts/test makes them)."""
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autorun_fixture import (Book, CHECK_BOOK, CHECK_FINDINGS, FileReads, MountedImage, Running,  # noqa: E402
                             ask_window_to_close, browser_not_started_message, check_findings, fill_queues,
                             free_port, held_ports, no_document_message, run_line_message, wait_until)

AUTORUN = PROBE = SCREENSHOT = None
WINE = "/usr/lib/wine/wine64"
PAGE = "<!DOCTYPE html><title>책</title><p>첫 페이지</p>\n"
SOUND = bytes(range(256)) * 8
# Deactivation waits at most 5 s for connection threads; Wine's start and end add a little.
CLOSE_LIMIT = 12
KOREAN_NAME = "전자책.html"


def wine(*args, timeout=30):
    return subprocess.run([WINE, *args], capture_output=True, timeout=timeout)


def winepath(*parts):
    """A Linux path as the Windows program names it (Wine's drive Z: is the root)."""
    return "Z:" + os.path.join(*parts).replace("/", "\\")


def probe(*args, timeout=40):
    """The probe's key=value lines as a dict."""
    done = subprocess.run([WINE, PROBE, *args], capture_output=True, timeout=timeout)
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    return done.returncode, dict(line.split("=", 1) for line in lines if "=" in line)


def probe_window(seconds=20):
    """The probe's look at the program's window once its controls are made: a window just
    shown under a loaded Wine may not have them yet."""
    seen = [1, {}]

    def made():
        seen[:] = probe("window")
        return "control0" in seen[1]

    wait_until(made, seconds, 0.2)
    return seen[0], seen[1]


def box_text(box):
    """A box's text with its line ends as the program wrote them (the probe escapes them)."""
    return box["text"].replace("\\r", "").replace("\\n", "\n")


def x_windows(title):
    """The ids of the shown X windows with that title (Wine gives each window one)."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                            capture_output=True, text=True)
    return [int(w) for w in result.stdout.split()]


def instructions(port):
    return ("\\r\\n"
            "- 프로그램 시작시 기본적으로 %d 포트를 이용하여 웹서버가 실행됩니다.\\r\\n"
            "- 방화벽 경고가 발생하면 허용하셔야 합니다.\\r\\n"
            "- 브라우저가 닫힌 경우 브라우저를 실행하시고 위의 주소로 접속합니다.\\r\\n"
            "- 브라우저에서 이북이 실행되는 동안 이 프로그램을 닫으시면 안됩니다.\\r\\n"
            "\\r\\n"
            "* 본 프로그램은 Tarvex Corvane의 이북 실행용(autorun)입니다.\\r\\n"
            "  제3자에게 배포/판매할 수 없습니다.\\r\\n"
            "* 자세한 내용은 www.tarvex.example 홈페이지를 통해 문의하여주시기 바랍니다." % port)


class WindowsProgram(unittest.TestCase):
    def make_book(self, files):
        book = Book(AUTORUN, files)
        os.remove(book.program)
        book.program = os.path.join(book.folder, "autorun.exe")
        shutil.copy2(AUTORUN, book.program)
        # Wine's browser command records the URL; the real xdg-open never runs.
        wine("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ",
             "/d", book.browser, "/f")
        self.addCleanup(book.remove)
        return book

    def start(self, book, program=None):
        process = subprocess.Popen([WINE, program or book.program], cwd=book.elsewhere, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        running = Running(process)
        self.addCleanup(running.stop)
        return running

    def get(self, port, path):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def cdrom_drive(self, book):
        """The book made into a disc image, mounted read-only on Wine's drive R:, which
        scripts/windows-prefix makes a CD-ROM drive on the folder TARVEX_WINE_CDROM."""
        disc = MountedImage(book.folder, os.path.join(book.root, "disc.iso"), os.environ["TARVEX_WINE_CDROM"])
        self.addCleanup(disc.unmount)
        return disc

    def start_from_cdrom(self, book):
        running = Running(subprocess.Popen([WINE, "R:\\autorun.exe"], cwd=book.elsewhere, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        self.addCleanup(running.stop)
        return running

    def test_check_prints_in_the_console_shows_the_count_and_serves_the_report(self):
        port = free_port()
        book = self.make_book(dict(CHECK_BOOK, **{"run.txt": "server_port:%d\r\ncont_file:index.html\r\n" % port}))
        # Started from a console: cmd runs it and hands on its exit status.
        process = subprocess.Popen([WINE, "cmd", "/c", winepath(book.program), "--check"], cwd=book.elsewhere,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        running = Running(process)
        self.addCleanup(running.stop)
        url = "http://127.0.0.1:%d/:check" % port
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        self.assertEqual(book.browser_call(), [url])  # the report first
        self.assertTrue(running.wait_for_output("FAULTS: ", 20), running.stdout)
        console = running.stdout.replace("\r\n", "\n")
        print("\n--- the console of wine cmd:\n" + console, file=sys.stderr)
        # The same findings as the Linux program prints for this book.
        self.assertEqual(check_findings(console), CHECK_FINDINGS)
        status, window = probe_window()
        self.assertEqual(status, 0, "no window")
        self.assertEqual(window["control0"], "Edit 8,120,401,24 URL : %s" % url)
        # The whole summary, where the instructions were, in the text that wraps.
        self.assertTrue(any("Book check: 9 findings, something is missing or cannot work." in text and
                            "unreferenced" in text for text in window.values()), window)
        response, body = self.get(port, "/:check")
        self.assertEqual((response.status, response.getheader("Content-Type")), (200, "text/html; charset=utf-8"))
        self.assertIn(b'<a class="page" href="/index.html">index.html</a>', body)
        self.assertEqual(self.get(port, "/index.html")[0].status, 200)
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 1)  # something is missing or cannot work

    def test_serves_the_book_from_a_disc_image_on_a_cdrom_drive_and_reads_ahead(self):
        port = free_port()
        book = self.make_book({"ecatalog5.html": '<a href="next.html">next</a><img src="cover.png">',
                               "next.html": PAGE, "cover.png": SOUND, "run.txt": "server_port:%d\r\n" % port})
        disc = self.cdrom_drive(book)
        with open(disc.image, "rb") as f:
            before = f.read()
        self.assertEqual(probe("drive", "R:\\")[1].get("type"), "5")  # DRIVE_CDROM
        reads = FileReads(disc.folder)
        self.addCleanup(reads.close)
        running = self.start_from_cdrom(book)
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        self.assertEqual(self.get(port, "/ecatalog5.html")[0].status, 200)
        # Only on a disc: once the browser is quiet, the pages the page served links to are read.
        self.assertTrue(wait_until(lambda: "next.html" in reads.read(), 15, 0.2),
                        "next.html was not read ahead from the CD-ROM drive: %s" % sorted(reads.read()))
        for name in ("ecatalog5.html", "next.html", "cover.png"):
            response, body = self.get(port, "/" + name)
            with open(os.path.join(book.folder, name), "rb") as f:
                self.assertEqual((response.status, body), (200, f.read()), name)
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)
        with open(disc.image, "rb") as f:
            self.assertTrue(f.read() == before, "the image changed")

    def test_any_other_argument_gets_a_clear_message(self):
        book = self.make_book({"ecatalog5.html": PAGE})
        done = wine("cmd", "/c", winepath(book.program), "--chek")
        self.assertEqual(done.returncode, 2)
        self.assertIn("Unknown argument '--chek'", done.stdout.decode("utf-8", "replace"))
        self.assertIsNone(book.browser_call())

    def test_serves_the_book_shows_the_window_and_ends_when_closed(self):
        port = free_port()
        book = self.make_book({
            "run.txt": "server_port:$%X\r\ncont_file:start.html\r\n" % port,
            "start.html": PAGE,
            "pics/dot.png": b"\x89PNG\r\n\x1a\n-not-really",
            "sound/chime.mp3": SOUND,
            "그림/한글.css": "p{}",
        })
        running = self.start(book)
        url = "http://127.0.0.1:%d/start.html" % port
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        self.assertEqual(book.browser_call(), [url])

        status, window = probe_window()
        self.assertEqual(status, 0, "no window")
        self.assertEqual(window["client"], "415x338")
        self.assertEqual(window["resizable"], "1")
        self.assertEqual(window["caption"], "Tarvex autorun")
        self.assertEqual(window["control0"], "Edit 8,120,401,24 URL : " + url)
        self.assertEqual(window["control1"], "Static 8,180,393,129 " + instructions(port))
        self.assertEqual(window["control2"], "Edit 336,316,73,32 ver 2.0.3")
        self.assertEqual(window["control3"], "Edit 8,148,401,24 ")  # the search field, empty
        self.assertTrue(window["glyphs1"].startswith("hangul"), window["glyphs1"])
        # The frame is an ordinary sizeable one: a larger window keeps every control in place.
        self.assertEqual(probe("grow")[0], 0)
        status, grown = probe("window")
        self.assertEqual(grown["client"], "515x418")
        self.assertEqual([grown["control%d" % i] for i in range(4)], [window["control%d" % i] for i in range(4)])

        # Words in the search field and Enter: the browser opens the results page.
        self.assertEqual(probe("search", "한국 kettle")[0], 0)
        search = "http://127.0.0.1:%d/:search?q=%%ED%%95%%9C%%EA%%B5%%AD%%20kettle" % port
        self.assertTrue(wait_until(lambda: book.browser_call() == [search], 40), book.browser_call())
        subprocess.run(["import", "-window", "root", SCREENSHOT.replace(".png", "-search.png")], check=True, timeout=30)

        # The Linux side gets the same answers as from the Linux program.
        response, body = self.get(port, "/start.html")
        self.assertEqual((response.status, response.getheader("Content-Type")), (200, "text/html"))
        self.assertEqual(body, PAGE.encode("utf-8"))
        self.assertEqual(response.getheader("Server"), "Tarvex/2.0.3")
        response, body = self.get(port, "/pics/dot.png")
        self.assertEqual((response.status, response.getheader("Content-Type")), (200, "image/png"))
        response, body = self.get(port, "/sound/chime.mp3")
        self.assertEqual(response.status, 206)
        self.assertEqual(response.getheader("Content-Range"), "bytes 0-%d/%d" % (len(SOUND) - 1, len(SOUND)))
        self.assertEqual(body, SOUND)
        # A Korean name as browsers send it (UTF-8, percent-encoded) opens the file.
        response, body = self.get(port, "/%EA%B7%B8%EB%A6%BC/%ED%95%9C%EA%B8%80.css")
        self.assertEqual((response.status, response.getheader("Content-Type"), body), (200, "text/css", b"p{}"))
        response, body = self.get(port, "/missing.html")
        self.assertEqual(response.status, 404)
        self.assertEqual(body, b"The requested URL /missing.html was not found on this server.")

        # The logo animates: two screenshots a little apart differ; the first is kept.
        time.sleep(0.5)
        first, second = SCREENSHOT, SCREENSHOT + ".later.png"
        subprocess.run(["import", "-window", "root", first], check=True, timeout=30)
        time.sleep(0.35)
        subprocess.run(["import", "-window", "root", second], check=True, timeout=30)
        compared = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True,
                                  timeout=30)
        os.remove(second)
        self.assertGreater(float(compared.stderr.split()[0]), 100, "the logo did not move")

        # Ends within the deactivation's limit of the close request (wait raises otherwise).
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)

    def test_korean_start_document_in_every_encoding_of_run_txt(self):
        # run.txt as Notepad saves it on a Korean Windows: ANSI (CP949), UTF-8, UTF-8 with BOM.
        status, system = probe("system")
        encodings = [("utf-8", b""), ("utf-8-bom", b"\xef\xbb\xbf")]
        if system.get("acp") == "949":
            encodings.insert(0, ("cp949", b""))
        else:
            print("not a Korean code page (%s): the CP949 case is left out" % system.get("acp"), file=sys.stderr)
        for encoding, mark in encodings:
            with self.subTest(encoding=encoding):
                port = free_port()
                run_txt = mark + ("server_port:%d\r\ncont_file:%s\r\n" % (port, KOREAN_NAME)).encode(
                    "cp949" if encoding == "cp949" else "utf-8")
                book = self.make_book({"run.txt": run_txt, KOREAN_NAME: PAGE})
                running = self.start(book)
                url = "http://127.0.0.1:%d/%%EC%%A0%%84%%EC%%9E%%90%%EC%%B1%%85.html" % port
                self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
                self.assertEqual(book.browser_call(), [url])
                response, body = self.get(port, url[len("http://127.0.0.1:%d" % port):])
                self.assertEqual((response.status, body), (200, PAGE.encode("utf-8")))
                status, window = probe_window()
                self.assertEqual(window["control0"],
                                 "Edit 8,120,401,24 URL : http://127.0.0.1:%d/%s" % (port, KOREAN_NAME))
                self.assertTrue(window["glyphs0"].startswith("hangul"), window["glyphs0"])
                if encoding == encodings[0][0]:
                    subprocess.run(["import", "-window", "root", SCREENSHOT[:-4] + "-korean.png"], check=True,
                                   timeout=30)
                self.assertEqual(probe("close")[0], 0)
                self.assertEqual(running.wait(CLOSE_LIMIT), 0)

    def test_error_texts_as_the_reader_sees_them(self):
        # Each failure's text in the box or the answer, readable in the prefix's language.
        status, system = probe("system")
        sharing_text = system["error32"]
        port = free_port()
        book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE, "locked.html": PAGE})
        # run.txt held by another program: the error box with the system's text.
        holder = subprocess.Popen([WINE, PROBE, "hold", winepath(book.folder, "run.txt"), "60000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), b"held=1")
        running = self.start(book)
        status, box = probe("box")
        self.assertEqual(status, 0, "no box")
        print("locked run.txt: %s" % box["text"], file=sys.stderr)
        # In Korean what failed, then the system's own text.
        self.assertTrue(box["text"].startswith('run.txt 파일을 읽을 수 없습니다.\\nCannot read file "'), box["text"])
        self.assertTrue(box["text"].endswith('run.txt": ' + sharing_text), box["text"])
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 1)  # a start-up error, once the window is closed
        holder.kill()
        holder.wait()

        # A page held by another program: a 500 whose body is the same text, in UTF-8.
        running = self.start(book)
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        holder = subprocess.Popen([WINE, PROBE, "hold", winepath(book.folder, "locked.html"), "60000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), b"held=1")
        response, body = self.get(port, "/locked.html")
        print("locked page: %d %s" % (response.status, body.decode("utf-8", "replace")), file=sys.stderr)
        self.assertEqual(response.status, 500)
        self.assertTrue(body.decode("utf-8").endswith(sharing_text), body)
        holder.kill()
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)

    def test_a_replaced_page_is_served_new(self):
        # Same name, size and times, another file: the cache must not answer with the old one.
        port = free_port()
        book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE,
                               "page.html": "old!"})
        running = self.start(book)
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        page = os.path.join(book.folder, "page.html")
        os.utime(page, (1_600_000_000, 1_600_000_000))
        time.sleep(2.5)  # past the age at which the program keeps a file
        for _ in range(2):
            self.assertEqual(self.get(port, "/page.html")[1], b"old!")
        replacement = book.write("page.tmp", "new!")
        os.utime(replacement, (1_600_000_000, 1_600_000_000))
        os.replace(replacement, page)
        time.sleep(1.5)  # past the look interval: a found file is looked at again after a second
        self.assertEqual(self.get(port, "/page.html")[1], b"new!")
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)

    def test_missing_start_document_shows_the_box_and_ends_with_1(self):
        port = free_port()
        book = self.make_book({"run.txt": "server_port:%d\r\ncont_file:nothing.html\r\n" % port})
        running = self.start(book)
        status, box = probe("box")
        self.assertEqual(status, 0, "no box")
        self.assertEqual(box_text(box),
                         no_document_message(winepath(book.folder) + "\\", "nothing.html"))
        self.assertEqual(box["title"], "Tarvex autorun")
        self.assertEqual(running.wait(CLOSE_LIMIT), 1)
        self.assertIsNone(book.browser_call())

    def test_a_wrong_run_txt_line_is_named_in_korean_and_blanks_around_values_are_none(self):
        port = free_port()
        book = self.make_book({"run.txt": "cont_file: start.html \r\nserver_port:%d x\r\n" % port,
                               "start.html": PAGE})
        running = self.start(book)
        status, box = probe("box")
        self.assertEqual(status, 0, "no box")
        self.assertEqual(box_text(box), run_line_message(
            2, "server_port:%d x" % port, "'%d x' is not a valid integer value" % port))
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 1)  # a start-up error, once the window is closed
        # A trailing blank after the port, as Notepad users leave it, is none.
        book.write("run.txt", "server_port:%d \r\ncont_file: start.html \r\n" % port)
        running = self.start(book)
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        self.assertEqual(book.browser_call(), ["http://127.0.0.1:%d/start.html" % port])
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)

    def test_a_browser_that_cannot_start_is_told_with_the_url(self):
        # No program for http URLs: the shell refuses at once.
        saved = os.path.join(tempfile.mkdtemp(), "http.reg")
        self.addCleanup(shutil.rmtree, os.path.dirname(saved), True)
        self.assertEqual(wine("reg", "export", r"HKCR\http", winepath(saved)).returncode, 0)
        self.addCleanup(wine, "reg", "import", winepath(saved))
        wine("reg", "delete", r"HKCR\http", "/f")
        port = free_port()
        book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE})
        running = self.start(book)
        time.sleep(1)
        subprocess.run(["import", "-window", "root", SCREENSHOT[:-4] + "-no-browser.png"], check=True, timeout=30)
        status, box = probe("box")
        self.assertEqual(status, 0, "no box")
        url = "http://127.0.0.1:%d/ecatalog5.html" % port
        self.assertEqual(box_text(box), browser_not_started_message(url))
        status, window = probe_window()
        self.assertEqual(window["control0"], "Edit 8,120,401,24 URL : " + url)
        self.assertEqual(self.get(port, "/ecatalog5.html")[1], PAGE.encode("utf-8"))
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)  # no start-up error: the book was served

    def test_the_window_answers_while_held_ports_are_asked_and_a_close_ends_it_at_once(self):
        # Ten ports held by programs that never answer, the queues of five full: a connect
        # there is bounded by its own time (a send time-out bounds nothing under Wine).
        held = held_ports(10)
        for s in held:
            self.addCleanup(s.close)
        for s in fill_queues(held[5:]):
            self.addCleanup(s.close)
        port = held[0].getsockname()[1]
        book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE})
        running = self.start(book)
        windows = []
        self.assertTrue(wait_until(lambda: windows.extend(x_windows("Tarvex autorun")) or windows, 40, 0.02))
        subprocess.run(["import", "-window", "root", SCREENSHOT[:-4] + "-probing.png"], check=True, timeout=30)
        # The probes take a second: on a busy machine the start-up may end before the close.
        started = book.browser_call() is not None
        closed = time.monotonic()
        ask_window_to_close(windows[0])
        self.assertEqual(running.wait(CLOSE_LIMIT), 0)
        print("closed while probing: ended after %.2f s%s" % (time.monotonic() - closed,
              " (the start-up had ended)" if started else ""), file=sys.stderr)
        if not started:
            # A close held back until the probes end would let the start-up go on to the
            # browser first; how long the machine took to end the process is no part of it.
            self.assertIsNone(book.browser_call())

    def test_a_port_held_by_something_else_gives_the_next_one(self):
        held = held_ports(2)
        port = held[0].getsockname()[1]
        held[1].close()
        with held[0]:
            book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE})
            running = self.start(book)
            self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
            # The next port, unless another test took it in the meantime: one of the ten above.
            used = int(re.match(r"http://127\.0\.0\.1:(\d+)/", book.browser_call()[0]).group(1))
            self.assertTrue(port < used <= port + 10, used)
            url = "http://127.0.0.1:%d/ecatalog5.html" % used
            self.assertEqual(book.browser_call(), [url])
            status, window = probe_window()
            self.assertEqual(window["control0"], "Edit 8,120,401,24 URL : " + url)
            self.assertEqual(window["control1"], "Static 8,180,393,129 " + instructions(used))
            self.assertEqual(self.get(used, "/ecatalog5.html")[1], PAGE.encode("utf-8"))
            self.assertEqual(probe("close")[0], 0)
            self.assertEqual(running.wait(CLOSE_LIMIT), 0)

    def test_every_port_of_the_range_held_is_named_and_no_placeholder_shows(self):
        held = held_ports(11)
        port = held[0].getsockname()[1]
        waiting = fill_queues(held[6:])  # their handshakes dropped: once 136 s under Wine
        try:
            book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE})
            began = time.monotonic()
            running = self.start(book)
            self.assertTrue(wait_until(lambda: len(x_windows("Tarvex autorun")) >= 2, 40, 0.1))
            print("all ports held: the box after %.1f s" % (time.monotonic() - began), file=sys.stderr)
            self.assertLess(time.monotonic() - began, 8)  # one probe's second, and Wine's start
            subprocess.run(["import", "-window", "root", SCREENSHOT[:-4] + "-ports-held.png"], check=True,
                           timeout=30)
            status, box = probe("box")
            self.assertEqual(status, 0, "no box")
            print("all ports held: %s" % box["text"], file=sys.stderr)
            korean = ("다른 프로그램이 %d번부터 %d번까지의 포트를 모두 사용하고 있어 웹서버를 실행할 수 없습니다.\\n"
                      "그 프로그램을 닫은 뒤 다시 실행하시거나, run.txt의 server_port를 다른 포트로 바꾸십시오.\\n"
                      % (port, port + 10))
            self.assertEqual(box["text"].replace("\\r", ""),
                             korean + "Could not bind socket. Address and port are already in use.")
            status, window = probe_window()
            self.assertEqual(window["control0"], "Edit 8,120,401,24 ")
            self.assertIn("%d번부터" % port, window["control1"])
            self.assertEqual(window["control2"], "Edit 336,316,73,32 ver 2.0.3")
            for placeholder in ("http://", "StaticText1", "Edit2"):
                self.assertNotIn(placeholder, "".join(window["control%d" % i] for i in range(3)))
            self.assertEqual(probe("close")[0], 0)
            self.assertEqual(running.wait(CLOSE_LIMIT), 1)  # a start-up error, once the window is closed
            self.assertIsNone(book.browser_call())
        finally:
            for s in held + waiting:
                s.close()

    def test_a_second_start_brings_the_running_book_to_the_front(self):
        port = free_port()
        book = self.make_book({"run.txt": "server_port:%d\r\n" % port, "ecatalog5.html": PAGE})
        first = self.start(book)
        url = "http://127.0.0.1:%d/ecatalog5.html" % port
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 40), "no browser call")
        os.remove(os.path.join(book.root, "browser-call.txt"))
        self.assertEqual(probe("minimize")[0], 0)
        # Started by another spelling of its path, through another folder and in capitals:
        # the same file is the same program.
        os.symlink(book.folder, os.path.join(book.root, "disc"))
        began = time.monotonic()
        second = self.start(book, winepath(book.root, "disc", "AUTORUN.EXE"))
        self.assertEqual(second.wait(40), 0, second.stderr)
        print("second start ended with 0 after %.1f s" % (time.monotonic() - began), file=sys.stderr)
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 10), "no browser call")
        self.assertEqual(book.browser_call(), [url])
        status, front = probe("front")
        print("after the second start: %s" % front, file=sys.stderr)
        self.assertEqual(front, {"windows": "1", "top": "TForm1", "iconic": "0"})
        self.assertIsNone(first.process.poll())
        self.assertEqual(self.get(port, "/ecatalog5.html")[1], PAGE.encode("utf-8"))
        self.assertEqual(probe("close")[0], 0)
        self.assertEqual(first.wait(CLOSE_LIMIT), 0)


if __name__ == "__main__":
    AUTORUN, PROBE, SCREENSHOT = (os.path.abspath(p) for p in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=2)

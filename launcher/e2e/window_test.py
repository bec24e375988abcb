#!/usr/bin/env python3
"""The autorun window on a virtual display of its own: its title and client
size, the texts start-up puts into it, the logo, a screenshot kept for the record, and
closing it the way a window manager asks a window to close.
Usage: window_test.py <path of the built autorun> <screenshot.png>"""
import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autorun_fixture import Book, ask_window_to_close, fill_queues, free_port, held_ports, wait_until  # noqa: E402

AUTORUN = None
SCREENSHOT = None


def find_windows(title, count, seconds):
    """The ids of the visible windows with that title, once there are count of them."""
    found = []

    def look():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                                capture_output=True, text=True)
        found[:] = [int(w) for w in result.stdout.split()]
        return len(found) >= count

    wait_until(look, seconds, 0.2)
    return found


def what_the_program_did(program):
    """For a failure: whether the program still runs, what it wrote, and the named windows."""
    names = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True, text=True).stdout.split()
    titles = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
              for w in names[:40]]
    display = subprocess.run(["xdpyinfo"], capture_output=True, text=True)
    return "exit status %s; stdout %r; stderr %r; windows %r; the display answers: %s %s" % (
        program.process.poll(), program.stdout, program.stderr, [t for t in titles if t],
        display.returncode == 0, display.stderr.strip()[:200])


def find_window(title, seconds=20):
    found = find_windows(title, 1, seconds)
    return found[0] if found else None


def client_size(window_id):
    info = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True, check=True).stdout
    values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(values["Width"]), int(values["Height"])


def position(window_id):
    info = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True, check=True).stdout
    values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


def grab(window_id, path):
    """Saves a screenshot of the window and returns its pixels by (x, y)."""
    subprocess.run(["import", "-window", str(window_id), path], check=True)
    width, height = client_size(window_id)
    raw = subprocess.run(["import", "-window", str(window_id), "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return {(x, y): tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for y in range(height) for x in range(width)}


def dark(pixel):
    return sum(pixel) < 3 * 128


def screenshot_path(name):
    """Where a screenshot of one case is kept: beside the main one."""
    base, extension = os.path.splitext(SCREENSHOT)
    return "%s-%s%s" % (base, name, extension)


def grab_screen(path):
    """The whole screen (the window with its boxes), kept for the record."""
    subprocess.run(["import", "-window", "root", path], check=True)


def drawn_then_kept(window_id, area, path):
    """Once the window shows text in area (left, top, right, bottom), and its box has had a
    moment to draw, keeps a screenshot of the whole screen."""
    scratch = path + ".scratch.png"
    wait_until(lambda: text_in(grab(window_id, scratch), *area), 20, 0.2)
    os.remove(scratch)
    time.sleep(0.5)
    grab_screen(path)


def text_in(pixels, left, top, right, bottom):
    return any(dark(pixels[x, y]) for x in range(left, right) for y in range(top, bottom))


def held_silently(test, count, full=0):
    """count consecutive ports held by programs that never answer, the queues of the last
    full of them filled; the first port."""
    held = held_ports(count)
    for s in held:
        test.addCleanup(s.close)
    for s in fill_queues(held[count - full:]):
        test.addCleanup(s.close)
    return held[0].getsockname()[1]


class Window(unittest.TestCase):
    def test_window_shows_the_book_url_instructions_and_logo_and_closes(self):
        port = free_port()
        book = Book(AUTORUN, {"run.txt": "server_port:%d\n" % port, "ecatalog5.html": "<p>book</p>"})
        self.addCleanup(book.remove)
        program = book.start(display=os.environ["DISPLAY"])
        self.addCleanup(program.stop)

        window = find_window("Tarvex autorun", 60)
        self.assertIsNotNone(window, program.stderr)
        self.assertEqual(client_size(window), (415, 338))
        left, top = position(window)
        self.assertLessEqual(abs(left - (1280 - 415) // 2), 2)  # centred on the 1280 x 1024 screen
        self.assertLessEqual(abs(top - (1024 - 338) // 2), 2)
        url = "http://127.0.0.1:%d/ecatalog5.html" % port
        self.assertTrue(wait_until(lambda: book.browser_call() is not None, 60), program.stderr)
        self.assertEqual(book.browser_call(), [url])
        self.assertEqual(program.stdout, "")  # the window, not the terminal

        # Edit1 is set last; give the window a moment to draw it, then look at it.
        def url_line_drawn():
            pixels = grab(window, SCREENSHOT)
            # "http://" alone ends near x = 45; the URL line reaches far to the right.
            return any(dark(pixels[x, y]) for x in range(200, 400) for y in range(122, 142))

        self.assertTrue(wait_until(url_line_drawn, 30, 0.3), "the URL line is not shown")
        pixels = grab(window, SCREENSHOT)
        logo = {pixels[x, y] for x in range(96, 306) for y in range(16, 106)}
        self.assertIn((0x1F, 0x3A, 0x68), logo)  # the logo's letters
        instruction_rows = {y for y in range(180, 309) if any(dark(pixels[x, y]) for x in range(8, 401))}
        self.assertGreater(len(instruction_rows), 60)  # several lines of text
        self.assertTrue(any(dark(pixels[x, y]) for x in range(336, 409) for y in range(316, 338)))  # version
        # "ver" stands inside the window: no dark pixel on its last rows.
        self.assertFalse(text_in(pixels, 0, 334, 415, 338), "the version touches the bottom edge")
        self.assertEqual(pixels[410, 20], (255, 255, 255))  # white window
        # The search field under the URL: its frame.
        self.assertTrue(all(any(pixels[x, y] != (255, 255, 255) for y in range(147, 151)) for x in range(100, 300)))

        # Words typed into it and Enter: the browser opens the results page.
        # Real key presses (XTest) into the focused window: GTK ignores sent events.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "100", "160", "click", "1"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", "book page"], check=True)
        grab(window, SCREENSHOT.replace(".png", "-search.png"))
        subprocess.run(["xdotool", "key", "Return"], check=True)
        search = "http://127.0.0.1:%d/:search?q=book%%20page" % port
        self.assertTrue(wait_until(lambda: book.browser_call() == [search], 30), book.browser_call())

        ask_window_to_close(window)
        self.assertEqual(program.wait(60), 0, program.stderr)

    def test_missing_start_document_shows_the_box_then_ends(self):
        book = Book(AUTORUN, {"run.txt": "server_port:%d\ncont_file:missing.html\n" % free_port()})
        self.addCleanup(book.remove)
        program = book.start(display=os.environ["DISPLAY"])
        self.addCleanup(program.stop)

        windows = find_windows("Tarvex autorun", 2, 60)  # the window and its message box
        self.assertEqual(len(windows), 2, program.stderr)
        box = [w for w in windows if client_size(w) != (415, 338)]
        self.assertEqual(len(box), 1)
        self.assertIsNone(program.process.poll())  # the box is modal: the program waits
        ask_window_to_close(box[0])
        # A start-up that failed ends with 1, as in the terminal.
        self.assertEqual(program.wait(60), 1, program.stderr)
        self.assertIsNone(book.browser_call())

    def test_the_window_answers_while_held_ports_are_asked_and_a_close_ends_it_at_once(self):
        # Ten ports held by programs that never answer (half with full queues), the eleventh
        # free: the window says at once that the book is starting, and a close then ends
        # the program without waiting for the probes. The probes take a second: on a busy
        # machine the start-up may end before a look or a close comes, which is then said.
        first = held_silently(self, 10, full=5)
        book = Book(AUTORUN, {"run.txt": "server_port:%d\n" % first, "ecatalog5.html": "<p>book</p>"})
        self.addCleanup(book.remove)
        for action in ("look", "close"):
            with self.subTest(action=action):
                window = []
                for attempt in range(2):
                    program = book.start(display=os.environ["DISPLAY"])
                    self.addCleanup(program.stop)
                    if wait_until(lambda: window.extend(find_windows("Tarvex autorun", 1, 0)) or window, 20, 0.02):
                        break
                    # Now and then (seen under AddressSanitizer only, on a start right after
                    # the one before ended) GTK cannot open the virtual display, and the
                    # program serves from the terminal, as without one. Asked once more.
                    if attempt == 0 and "cannot be opened" in program.stderr:
                        print("the display could not be opened; started once more", file=sys.stderr)
                        program.stop()
                        continue
                    self.fail(what_the_program_did(program))
                if action == "look":
                    pixels = grab(window[0], screenshot_path("probing"))
                    if book.browser_call() is None:
                        # The status line in Edit1, nothing yet in the instructions or the version.
                        self.assertTrue(text_in(pixels, 8, 120, 300, 144), "no status line while probing")
                        self.assertFalse(text_in(pixels, 8, 180, 401, 309))
                    else:
                        print("the probes ended before the screenshot", file=sys.stderr)
                started = book.browser_call() is not None
                ask_window_to_close(window[0])
                self.assertEqual(program.wait(10), 0, program.stderr)
                if action == "close" and not started:
                    # A close held back until the probes end would let the start-up go on
                    # to the browser first.
                    self.assertIsNone(book.browser_call())
                if os.path.exists(os.path.join(book.root, "browser-call.txt")):
                    os.remove(os.path.join(book.root, "browser-call.txt"))

    def test_all_ports_held_shows_the_box_and_ends_with_1(self):
        first = held_silently(self, 11, full=6)
        book = Book(AUTORUN, {"run.txt": "server_port:%d\n" % first, "ecatalog5.html": "<p>book</p>"})
        self.addCleanup(book.remove)
        began = time.monotonic()
        program = book.start(display=os.environ["DISPLAY"])
        self.addCleanup(program.stop)
        windows = find_windows("Tarvex autorun", 2, 30)  # the window and the error box
        self.assertEqual(len(windows), 2, program.stderr)
        self.assertLess(time.monotonic() - began, 8)  # about one probe's time, not eleven
        box = [w for w in windows if client_size(w) != (415, 338)]
        main = [w for w in windows if client_size(w) == (415, 338)]
        drawn_then_kept(main[0], (8, 152, 401, 281), screenshot_path("ports-held"))  # the reason in StaticText1
        ask_window_to_close(box[0])
        self.assertTrue(wait_until(lambda: len(find_windows("Tarvex autorun", 1, 1)) == 1, 10))
        self.assertIsNone(program.process.poll())  # the window stays, saying why it stopped
        ask_window_to_close(main[0])
        self.assertEqual(program.wait(30), 1, program.stderr)
        self.assertIsNone(book.browser_call())

    def test_a_browser_that_cannot_start_is_told_in_a_box_and_the_book_served(self):
        port = free_port()
        book = Book(AUTORUN, {"run.txt": "server_port:%d \r\n" % port, "ecatalog5.html": "<p>book</p>"})
        self.addCleanup(book.remove)
        program = book.start(display=os.environ["DISPLAY"],
                             extra_env={"BROWSER": os.path.join(book.root, "no such browser")})
        self.addCleanup(program.stop)
        windows = find_windows("Tarvex autorun", 2, 30)  # the window and the notice
        self.assertEqual(len(windows), 2, program.stderr)
        box = [w for w in windows if client_size(w) != (415, 338)]
        main = [w for w in windows if client_size(w) == (415, 338)]
        drawn_then_kept(main[0], (8, 120, 401, 144), screenshot_path("no-browser"))  # the URL line
        ask_window_to_close(box[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/ecatalog5.html" % port, timeout=10) as answer:
            self.assertEqual(answer.read(), b"<p>book</p>")
        ask_window_to_close(main[0])
        self.assertEqual(program.wait(30), 0, program.stderr)

    def test_stop_signals_end_the_program_during_start_up(self):
        # The message box is the part of start-up that waits; a stop signal ends it there.
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop):
                book = Book(AUTORUN, {"run.txt": "server_port:%d\ncont_file:missing.html\n" % free_port()})
                self.addCleanup(book.remove)
                program = book.start(display=os.environ["DISPLAY"])
                self.addCleanup(program.stop)
                self.assertEqual(len(find_windows("Tarvex autorun", 2, 60)), 2, program.stderr)
                program.process.send_signal(stop)
                self.assertEqual(program.wait(10), -stop, program.stderr)


if __name__ == "__main__":
    AUTORUN = os.path.abspath(sys.argv.pop(1))
    SCREENSHOT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The autorun window on a virtual display of its own: its title and client
size, the texts start-up puts into it, the logo, a screenshot kept for the record, and
closing it the way a window manager asks a window to close.
Usage: window_test.py <path of the built autorun> <screenshot.png>"""
import ctypes
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autorun_fixture import Book, free_port, wait_until  # noqa: E402

AUTORUN = None
SCREENSHOT = None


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
        self.assertEqual(program.wait(60), 0, program.stderr)
        self.assertIsNone(book.browser_call())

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

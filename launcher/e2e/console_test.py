#!/usr/bin/env python3
"""The autorun program without a display, end to end: run.txt, the terminal as window,
the browser command, real HTTP from the book's folder, each start-up failure, and
stopping by signal.  Usage: console_test.py <path of the built autorun>"""
import http.client
import os
import re
import signal
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autorun_fixture import (STOP_LINE, Book, browser_not_started_message, fill_queues, free_port,  # noqa: E402
                             held_ports, no_document_message, run_line_message, wait_until)

AUTORUN = None
PAGE = "<!DOCTYPE html><title>책</title><p>첫 페이지</p>\n"
SOUND = bytes(range(256)) * 8  # the handler does not look inside


def search_line(port):
    """The terminal's search address, on a line of its own under the URL."""
    return "찾기 : http://127.0.0.1:%d/:search?q=\n" % port


def instructions(port):
    return ("\n"
            "- 프로그램 시작시 기본적으로 %d 포트를 이용하여 웹서버가 실행됩니다.\n"
            "- 방화벽 경고가 발생하면 허용하셔야 합니다.\n"
            "- 브라우저가 닫힌 경우 브라우저를 실행하시고 위의 주소로 접속합니다.\n"
            "- 브라우저에서 이북이 실행되는 동안 이 프로그램을 닫으시면 안됩니다.\n"
            "\n"
            "* 본 프로그램은 Tarvex Corvane의 이북 실행용(autorun)입니다.\n"
            "  제3자에게 배포/판매할 수 없습니다.\n"
            "* 자세한 내용은 www.tarvex.example 홈페이지를 통해 문의하여주시기 바랍니다.\n" % port)


class ConsoleProgram(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        self.book = Book(AUTORUN, {
            "run.txt": "server_port:$%X\r\ncont_file:start.html\r\n" % self.port,
            "start.html": PAGE,
            "pics/dot.png": b"\x89PNG\r\n\x1a\n-not-really",
            "sound/chime.mp3": SOUND,
        })
        self.addCleanup(self.book.remove)

    def start(self):
        program = self.book.start()
        self.addCleanup(program.stop)
        return program

    def test_serves_the_book_and_stops_on_sigterm_with_an_idle_keep_alive_connection(self):
        program = self.start()
        self.assertTrue(program.wait_for_output("ver 2.0.3\n", 60), program.stdout + program.stderr)
        url = "http://127.0.0.1:%d/start.html" % self.port
        self.assertEqual(program.stdout, "Tarvex autorun\nURL : %s\n%s%sver 2.0.3\n%s"
                         % (url, search_line(self.port), instructions(self.port), STOP_LINE))
        self.assertTrue(wait_until(lambda: self.book.browser_call() is not None, 10))
        self.assertEqual(self.book.browser_call(), [url])

        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        cases = [
            ("/start.html", 200, "text/html", PAGE.encode("utf-8")),
            ("/pics/dot.png", 200, "image/png", b"\x89PNG\r\n\x1a\n-not-really"),
            ("/sound/chime.mp3", 206, "audio/mpeg", SOUND),
            ("/START.HTML", 200, "text/html", PAGE.encode("utf-8")),  # another letter case
        ]
        for path, status, content_type, body in cases:  # one kept-alive connection
            connection.request("GET", path)
            response = connection.getresponse()
            self.assertEqual((response.status, response.getheader("Content-Type")), (status, content_type), path)
            self.assertEqual(response.read(), body, path)
            self.assertEqual(response.getheader("Server"), "Tarvex/2.0.3")
        connection.request("GET", "/sound/chime.mp3", headers={"Range": "bytes=100-"})
        response = connection.getresponse()
        self.assertEqual(response.status, 206)
        self.assertEqual(response.getheader("Content-Range"), "bytes 100-%d/%d" % (len(SOUND) - 1, len(SOUND)))
        self.assertEqual(response.read(), SOUND[100:])
        connection.request("GET", "/../run.txt")
        response = connection.getresponse()
        self.assertEqual(response.status, 404)
        response.read()
        connection.close()

        # An idle keep-alive connection must not hold up the end.
        idle = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        idle.sendall(b"GET /start.html HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n")
        self.assertTrue(idle.recv(65536).startswith(b"HTTP/1.1 200 OK\r\n"))
        started = time.monotonic()
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(60), 0, program.stderr)
        self.assertLess(time.monotonic() - started, 6.5)
        self.assertEqual(program.stderr, "")
        idle.close()
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", self.port), timeout=2).close()

    def test_ctrl_c_closes_like_the_window(self):
        program = self.start()
        self.assertTrue(program.wait_for_output("ver 2.0.3\n", 60), program.stderr)
        program.process.send_signal(signal.SIGINT)
        self.assertEqual(program.wait(60), 0, program.stderr)

    def test_start_up_failures_go_to_standard_error_with_status_1(self):
        # Eleven ports held by programs that never answer, the queues of the last six full
        # (their handshakes dropped): all are asked at once, each connect bounded by its own
        # time, so the start-up takes about one probe's second, not eleven or minutes.
        held = held_ports(11)
        for s in held:
            self.addCleanup(s.close)
        for s in fill_queues(held[5:]):
            self.addCleanup(s.close)
        first = held[0].getsockname()[1]
        cases = [
            ("server_port:%d x \n" % self.port,
             run_line_message(1, "server_port:%d x " % self.port, "'%d x' is not a valid integer value" % self.port) + "\n"),
            ("cont_file:start.html\r\n\r\nserver_port:70000\r\n",
             run_line_message(3, "server_port:70000", "'70000' is not a valid port number") + "\n"),
            ("server_port:%d\ncont_file:missing.html" % self.port,
             no_document_message(self.book.folder + "/", "missing.html") + "\n"),
            # Every port of the range held: the box names them, in Korean, above the server's text.
            ("server_port:%d\ncont_file:start.html" % first,
             "다른 프로그램이 %d번부터 %d번까지의 포트를 모두 사용하고 있어 웹서버를 실행할 수 없습니다.\n"
             "그 프로그램을 닫은 뒤 다시 실행하시거나, run.txt의 server_port를 다른 포트로 바꾸십시오.\n"
             "Could not bind socket. Address and port are already in use.\n" % (first, first + 10)),
        ]
        for run_txt, message in cases:
            with self.subTest(run_txt=run_txt):
                self.book.write("run.txt", run_txt)
                began = time.monotonic()
                program = self.start()
                self.assertEqual(program.wait(60), 1)
                self.assertLess(time.monotonic() - began, 8)  # about one probe's time, not eleven
                self.assertEqual(program.stderr, message)
                self.assertTrue(program.stdout.startswith("Tarvex autorun\n"))
                self.assertNotIn("ver 2.0.3", program.stdout)
                self.assertIsNone(self.book.browser_call())

    def test_a_browser_that_cannot_start_is_told_with_the_url_and_the_book_served(self):
        # Blanks around the values, as Notepad users leave them, are no error.
        self.book.write("run.txt", "server_port: %d \r\ncont_file: start.html \r\n" % self.port)
        url = "http://127.0.0.1:%d/start.html" % self.port
        for browser in ("/bin/false", os.path.join(self.book.root, "no such browser")):
            with self.subTest(browser=browser):
                program = self.book.start(extra_env={"BROWSER": browser})
                self.addCleanup(program.stop)
                self.assertTrue(program.wait_for_output(STOP_LINE, 60), program.stderr)
                self.assertEqual(program.stdout, "Tarvex autorun\nURL : %s\n%s%sver 2.0.3\n%s"
                                 % (url, search_line(self.port), instructions(self.port), STOP_LINE))
                self.assertEqual(program.stderr, browser_not_started_message(url) + "\n")
                connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
                connection.request("GET", "/start.html")
                self.assertEqual(connection.getresponse().read().decode("utf-8"), PAGE)
                connection.close()
                program.process.send_signal(signal.SIGINT)
                self.assertEqual(program.wait(60), 0, program.stderr)

    def test_a_second_start_of_the_book_hands_the_browser_the_running_one(self):
        first = self.start()
        self.assertTrue(first.wait_for_output("ver 2.0.3\n", 60), first.stderr)
        url = "http://127.0.0.1:%d/start.html" % self.port
        # The browser runs detached: its call may be written a moment after the window's texts.
        self.assertTrue(wait_until(lambda: self.book.browser_call() is not None, 10))
        self.assertEqual(self.book.browser_call(), [url])
        os.remove(os.path.join(self.book.root, "browser-call.txt"))

        began = time.monotonic()
        second = self.start()
        self.assertEqual(second.wait(20), 0, second.stderr)
        self.assertLess(time.monotonic() - began, 5)
        self.assertEqual(second.stdout, "Tarvex autorun\n이북이 이미 실행 중입니다: %s\n" % url)
        self.assertEqual(second.stderr, "")
        self.assertTrue(wait_until(lambda: self.book.browser_call() is not None, 10))
        self.assertEqual(self.book.browser_call(), [url])
        self.assertIsNone(first.process.poll())  # the running book goes on
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        self.addCleanup(connection.close)
        connection.request("GET", "/start.html")
        self.assertEqual(connection.getresponse().read().decode("utf-8"), PAGE)

    def test_a_port_held_by_something_else_gives_the_next_one(self):
        # Held by a program that never answers, and by another book (another folder).
        for holder in ("silent", "another book"):
            with self.subTest(holder=holder):
                held = held_ports(2)
                port = held[0].getsockname()[1]
                held[1].close()
                if holder == "silent":
                    self.addCleanup(held[0].close)
                else:
                    held[0].close()
                    other = Book(AUTORUN, {"run.txt": "server_port:%d\ncont_file:start.html\n" % port,
                                           "start.html": PAGE})
                    self.addCleanup(other.remove)
                    running = other.start()
                    self.addCleanup(running.stop)
                    self.assertTrue(running.wait_for_output("ver 2.0.3\n", 60), running.stderr)
                self.book.write("run.txt", "server_port:%d\ncont_file:start.html\n" % port)
                if os.path.exists(os.path.join(self.book.root, "browser-call.txt")):
                    os.remove(os.path.join(self.book.root, "browser-call.txt"))
                program = self.start()
                self.assertTrue(program.wait_for_output("ver 2.0.3\n", 60), program.stderr)
                # The next port, unless another test took it in the meantime: one of the ten above.
                used = int(re.search(r"URL : http://127\.0\.0\.1:(\d+)/", program.stdout).group(1))
                self.assertTrue(port < used <= port + 10, used)
                url = "http://127.0.0.1:%d/start.html" % used
                self.assertEqual(program.stdout, "Tarvex autorun\nURL : %s\n%s%sver 2.0.3\n%s"
                                 % (url, search_line(used), instructions(used), STOP_LINE))
                self.assertTrue(wait_until(lambda: self.book.browser_call() is not None, 10))
                self.assertEqual(self.book.browser_call(), [url])
                connection = http.client.HTTPConnection("127.0.0.1", used, timeout=10)
                connection.request("GET", "/start.html")
                self.assertEqual(connection.getresponse().read().decode("utf-8"), PAGE)
                connection.close()
                program.process.terminate()
                self.assertEqual(program.wait(60), 0, program.stderr)

    def test_unreadable_run_txt_is_an_error(self):
        # A socket named run.txt exists as a file but cannot be opened, even by root; a
        # FIFO could be opened, and would hold start-up until a writer came.
        path = os.path.join(self.book.folder, "run.txt")

        def make_socket():
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(holder.close)
            holder.bind(path)

        for name, make in (("socket", make_socket), ("fifo", lambda: os.mkfifo(path))):
            with self.subTest(run_txt=name):
                os.remove(path)
                make()
                program = self.start()
                self.assertEqual(program.wait(20), 1)
                self.assertTrue(program.stderr.startswith('run.txt 파일을 읽을 수 없습니다.\nCannot read file "%s/run.txt"'
                                                          % self.book.folder), program.stderr)

    def test_the_program_folder_not_the_working_folder_is_the_book(self):
        # The working folder has its own start document; the program must not serve it.
        with open(os.path.join(self.book.elsewhere, "start.html"), "w") as f:
            f.write("wrong folder")
        with open(os.path.join(self.book.elsewhere, "run.txt"), "w") as f:
            f.write("server_port:1\n")
        program = self.start()
        self.assertTrue(program.wait_for_output("ver 2.0.3\n", 60), program.stderr)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", "/start.html")
        self.assertEqual(connection.getresponse().read(), PAGE.encode("utf-8"))
        connection.close()


if __name__ == "__main__":
    AUTORUN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

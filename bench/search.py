#!/usr/bin/env python3
"""The book's search against a peer, in one run (bench/run --search-only runs it).

Indexes Debian's Python documentation (/usr/share/doc/python3/html, package python3-doc), copied
once into build-release/bench/search/, with the program (Release, terminal mode) beside it:
  - the time to index it (from the start until the results page no longer says indexing goes on)
    and the program's peak memory (VmHWM) against a start with no pages to index; the time to
    index it from the simulated disc (bench/disc.py, 100 ms seeks; --no-disc leaves it out);
  - query time p50 and p99 over 100 queries, through HTTP on loopback (the whole answer);
    the same on a book of twice the pages (two copies, over 1,000 pages);
  - a known-item test: 50 queries made from pages' first headings, a hit when the page is among
    the first five results: ours against kiwix-serve serving a ZIM of the same folder made with
    zimwriterfs (its welcome page and 48x48 illustration made here).
The file cache is warm (the copy was just read): the disc's seeks are the disc walk's figure.
Only ratios within one run are to be trusted. Every process started here is stopped on the way out.
"""
import html
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time
import urllib.parse
import urllib.request
import zlib
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-release"
WORK = BUILD / "bench" / "search"
DOCS = Path("/usr/share/doc/python3/html")
HOST = "127.0.0.1"
OUR_PORT = 18351
KIWIX_PORT = 18352
STARTED = []


def log(text):
    print(text, flush=True)


def get(url, timeout=30):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode("utf-8", "replace")


def copy_book(name, copies):
    book = WORK / name
    if not book.exists():
        log(f"copying {DOCS} into {book} ({copies} time(s))")
        tmp = WORK / (name + ".tmp")
        shutil.rmtree(tmp, ignore_errors=True)
        if copies == 1:
            shutil.copytree(DOCS, tmp, symlinks=False)
        else:
            for i in range(copies):
                shutil.copytree(DOCS, tmp / f"py{i + 1}", symlinks=False)
            (tmp / "index.html").write_text("<title>Books</title>" + "".join(
                f'<a href="py{i + 1}/index.html">{i + 1}</a>' for i in range(copies)))
        tmp.rename(book)
    return book


def pages_of(book):
    return sorted(p for p in book.rglob("*.html") if not any(part.startswith(".") for part in p.parts))


class Ours:
    def __init__(self, program, book, port):
        self.book, self.port = book, port
        shutil.copy2(program, book / "autorun")
        (book / "run.txt").write_text(f"server_port:{port}\ncont_file:index.html\n")
        self.process = None

    def start(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BROWSER"] = "true"
        started = time.monotonic()
        self.process = subprocess.Popen([str(self.book / "autorun")], cwd=str(self.book), env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        STARTED.append(self.process)
        for _ in range(2000):
            try:
                get(self.url("/"), 2)
                break
            except OSError:
                time.sleep(0.005)
        return started

    def url(self, path):
        return f"http://{HOST}:{self.port}{path}"

    def wait_indexed(self, started, limit=600, every=0.02):
        # From a slow medium indexing waits for a quiet moment after each request: the
        # looks at the results page are then far apart.
        while time.monotonic() - started < limit:
            page = get(self.url("/:search?q=zzzz"))
            if "색인 중" not in page:
                return time.monotonic() - started
            time.sleep(every)
        raise RuntimeError("indexing did not end")

    def peak_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))

    def search(self, query):
        page = get(self.url("/:search?q=" + urllib.parse.quote(query)))
        return [urllib.parse.unquote(h) for h in re.findall(r'<div class="hit"><a href="([^"]+)"', page)]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def png_48():
    raw = b"".join(b"\x00" + b"\x30\x60\xa0" * 48 for _ in range(48))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 48, 48, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Kiwix:
    def __init__(self, book):
        self.zim = WORK / "python-docs.zim"
        if not self.zim.exists():
            log("making the ZIM with zimwriterfs")
            source = WORK / "zim-source"
            shutil.rmtree(source, ignore_errors=True)
            shutil.copytree(book, source, ignore=shutil.ignore_patterns("autorun", "run.txt", "autorun-search.db"))
            (source / "illustration.png").write_bytes(png_48())
            subprocess.run(["zimwriterfs", "--welcome=index.html", "--illustration=illustration.png",
                            "--language=eng", "--title=Python docs", "--description=Python documentation",
                            "--creator=Python", "--publisher=bench", "--name=python-docs",
                            str(source), str(self.zim)], check=True, stdout=subprocess.DEVNULL)
            shutil.rmtree(source, ignore_errors=True)
        self.process = subprocess.Popen(["kiwix-serve", "--address", HOST, "--port", str(KIWIX_PORT), str(self.zim)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        STARTED.append(self.process)
        for _ in range(1000):
            try:
                get(f"http://{HOST}:{KIWIX_PORT}/", 2)
                break
            except OSError:
                time.sleep(0.02)
        self.book_name = self.find_book_name()

    def find_book_name(self):
        catalog = get(f"http://{HOST}:{KIWIX_PORT}/catalog/v2/entries")
        names = re.findall(r"<name>([^<]+)</name>", catalog)
        return names[0] if names else "python-docs"

    def search(self, query):
        url = (f"http://{HOST}:{KIWIX_PORT}/search?books.name={urllib.parse.quote(self.book_name)}"
               f"&pattern={urllib.parse.quote(query)}&pageLength=5")
        page = get(url)
        hits = []
        for href in re.findall(r'<a href="([^"]+)">', page):
            href = urllib.parse.unquote(html.unescape(href))
            m = re.search(r"/content/[^/]+/(?:A/)?(.+)$", href) or re.search(r"^/[^/]+/(?:A/)?(.+\.html)$", href)
            if m:
                hits.append("/" + m.group(1).split("#")[0])
        return hits

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)


def heading_queries(book, count, seed=37):
    """Pages with a first heading of two to six words, and that heading as the query."""
    candidates = []
    for page in pages_of(book):
        text = page.read_text("utf-8", "replace")
        m = re.search(r"<h1[^>]*>(.*?)</h1>", text, re.S)
        if not m:
            continue
        heading = html.unescape(re.sub(r"<[^>]+>", " ", m.group(1))).replace("¶", " ")
        words = re.findall(r"\w+", heading)
        if 2 <= len(words) <= 6:
            candidates.append(("/" + page.relative_to(book).as_posix(), " ".join(words)))
    random.Random(seed).shuffle(candidates)
    return candidates[:count]


def known_item(engine, queries):
    hits = 0
    for name, query in queries:
        if name in engine.search(query)[:5]:
            hits += 1
    return hits


def query_times(engine, queries):
    times = []
    for query in queries:
        started = time.perf_counter()
        engine.search(query)
        times.append((time.perf_counter() - started) * 1000)
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.99) - 1]


def word_queries(book, count, seed=11):
    words = set()
    for page in pages_of(book)[:200]:
        words.update(w.lower() for w in re.findall(r"[A-Za-z]{4,12}", re.sub(r"<[^>]+>", " ", page.read_text("utf-8", "replace"))))
    words = sorted(words)
    rng = random.Random(seed)
    return [" ".join(rng.sample(words, rng.choice((1, 1, 2)))) for _ in range(count)]


def index_figures(program, book, port):
    empty = WORK / "empty-book"
    empty.mkdir(parents=True, exist_ok=True)
    (empty / "index.html").write_text("<title>x</title>")
    base = Ours(program, empty, port)
    started = base.start()
    base.wait_indexed(started)
    base_peak = base.peak_kib()
    base.stop()
    ours = Ours(program, book, port)
    started = ours.start()
    seconds = ours.wait_indexed(started)
    return ours, seconds, ours.peak_kib(), base_peak


def disc_index_seconds(program, book, port, seek_ms=100):
    """The time to index the book from the simulated disc (bench/disc.py, a fresh mount: nothing
    of it in the kernel's cache), the program started from the disc as a reader starts it."""
    Ours(program, book, port)  # the program and its run.txt on the disc too
    mount = WORK / "disc-mount"
    mount.mkdir(parents=True, exist_ok=True)
    if os.path.ismount(mount):
        subprocess.run(["fusermount3", "-u", str(mount)], check=False)
    disc = subprocess.Popen(["/usr/bin/python3", str(ROOT / "bench" / "disc.py"), str(book), str(mount),
                             "--seek-ms", str(seek_ms), "--mb-per-s", "10"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    STARTED.append(disc)
    try:
        deadline = time.monotonic() + 20
        while not os.path.ismount(mount):
            if disc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulated disc did not mount")
            time.sleep(0.02)
        ours = Ours.__new__(Ours)
        ours.book, ours.port, ours.process = mount, port, None
        started = ours.start()
        seconds = ours.wait_indexed(started, limit=900, every=2.0)
        ours.stop()
        return seconds
    finally:
        for _ in range(50):
            if subprocess.run(["fusermount3", "-u", str(mount)], stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        try:
            disc.wait(10)
        except subprocess.TimeoutExpired:
            disc.kill()


def main(argv):
    program = BUILD / "launcher" / "autorun"
    if "--no-build" not in argv:
        log("building Release in build-release/")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release", "-DTARVEX_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(BUILD), "-j", "6", "--target", "autorun"], check=True,
                       stdout=subprocess.DEVNULL)
    WORK.mkdir(parents=True, exist_ok=True)
    lines = ["# Search benchmark", ""]
    try:
        book = copy_book("python-docs", 1)
        n = len(pages_of(book))
        ours, seconds, peak, base_peak = index_figures(program, book, OUR_PORT)
        lines.append(f"Indexing {n} pages ({DOCS}, warm file cache): {seconds:.2f} s; peak memory "
                     f"{peak / 1024:.1f} MiB (a start with nothing to index: {base_peak / 1024:.1f} MiB)")
        queries = word_queries(book, 100)
        p50, p99 = query_times(ours, queries)
        lines.append(f"Query time over HTTP, 100 queries, {n} pages: p50 {p50:.2f} ms, p99 {p99:.2f} ms")
        items = heading_queries(book, 50)
        ours_hits = known_item(ours, items)
        ours.stop()
        if "--no-disc" not in argv:
            disc_seconds = disc_index_seconds(program, book, OUR_PORT)
            lines.append(f"Indexing the same {n} pages from the simulated disc (100 ms seeks, 10 MB/s, cold): "
                         f"{disc_seconds:.1f} s")

        double = copy_book("python-docs-2x", 2)
        n2 = len(pages_of(double))
        ours2, seconds2, peak2, _ = index_figures(program, double, OUR_PORT)
        p50b, p99b = query_times(ours2, queries)
        ours2.stop()
        lines.append(f"Indexing {n2} pages: {seconds2:.2f} s, peak memory {peak2 / 1024:.1f} MiB; "
                     f"query p50 {p50b:.2f} ms, p99 {p99b:.2f} ms")

        kiwix = Kiwix(book)
        kiwix_hits = known_item(kiwix, items)
        kp50, kp99 = query_times(kiwix, queries)
        kiwix.stop()
        lines.append(f"Known item, {len(items)} queries from first headings, page in the first five: "
                     f"ours {ours_hits}, kiwix-serve {kiwix_hits}")
        lines.append(f"kiwix-serve query time, same 100 queries: p50 {kp50:.2f} ms, p99 {kp99:.2f} ms")
    finally:
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait()
    text = "\n".join(lines) + "\n"
    print(text)
    results = ROOT / "bench" / "results"
    stamp = time.strftime("%Y%m%d-%H%M%S")
    (results / f"search-{stamp}.md").write_text(text)
    (results / "search-latest.md").write_text(text)


if __name__ == "__main__":
    main(sys.argv[1:])

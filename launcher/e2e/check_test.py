#!/usr/bin/env python3
"""The book check in the terminal (no display) on real trees: the sample book, a copy of it
whose every name is in capitals, and Debian's Python documentation (when installed: the
benchmark's book), with the time each took. Also: any other argument is refused.
Usage: check_test.py <path of the built autorun> <sample book folder>"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autorun_fixture import CHECK_BOOK, CHECK_FINDINGS, check_findings  # noqa: E402

autorun, sample_book = (os.path.abspath(p) for p in sys.argv[1:3])
PYTHON_DOCS = ["/usr/share/doc/python3/html", "/usr/share/doc/python3-doc/html"]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
failures = []
passes = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    (passes if condition else failures).append(what)


def run_check(book, *arguments):
    program = os.path.join(book, "autorun")
    shutil.copy2(autorun, program)
    started = time.monotonic()
    done = subprocess.run([program, *arguments], env=ENV, capture_output=True, text=True, timeout=120,
                          cwd=tempfile.gettempdir())
    return done, time.monotonic() - started


def findings(output, kind):
    return [line for line in output.splitlines() if line.startswith(kind + ": ")]


root = tempfile.mkdtemp(prefix="autorun-check-")
try:
    # The sample book: nothing missing; its two links in another letter case are named.
    book = os.path.join(root, "sample")
    shutil.copytree(sample_book, book)
    done, seconds = run_check(book, "--check")
    print(done.stdout, end="")
    check(done.returncode == 0, f"sample book: exit status 0 (got {done.returncode}, {seconds:.2f} s)")
    check(not findings(done.stdout, "missing"), "sample book: no missing file")
    check(len(findings(done.stdout, "found by a fallback")) == 2, "sample book: its two links in another case")
    check(done.stdout.splitlines()[-1].startswith("OK: "), "sample book: the summary is the last line")

    # Every name in capitals, every link as it was: each file is found by letter case alone.
    capitals = os.path.join(root, "capitals")
    shutil.copytree(sample_book, capitals)
    for folder, subfolders, files in os.walk(capitals, topdown=False):
        for name in files + subfolders:
            os.rename(os.path.join(folder, name), os.path.join(folder, name.upper()))
    with open(os.path.join(capitals, "run.txt"), "w") as f:
        f.write("cont_file:ECATALOG5.HTML\n")
    done, seconds = run_check(capitals, "--check")
    fallbacks = findings(done.stdout, "found by a fallback")
    check(done.returncode == 0, f"names in capitals: exit status 0 (got {done.returncode}, {seconds:.2f} s)")
    check(not findings(done.stdout, "missing"), "names in capitals: no missing file")
    check(len(fallbacks) >= 10 and all(re.search(r" -> [A-Z0-9/_.\-]+ ", f) for f in fallbacks),
          f"names in capitals: {len(fallbacks)} references found by letter case, each naming the file in capitals")

    # One fault of each kind: the findings the Windows program prints as well.
    faults = os.path.join(root, "faults")
    for name, text in CHECK_BOOK.items():
        os.makedirs(os.path.dirname(os.path.join(faults, name)), exist_ok=True)
        with open(os.path.join(faults, name), "w") as f:
            f.write(text)
    with open(os.path.join(faults, "run.txt"), "w") as f:
        f.write("cont_file:index.html\n")
    done, _ = run_check(faults, "--check")
    check(done.returncode == 1, f"a book with faults: exit status 1 (got {done.returncode})")
    check(check_findings(done.stdout) == CHECK_FINDINGS,
          f"a book with faults: each fault once, at its page: {sorted(check_findings(done.stdout) ^ CHECK_FINDINGS)}")

    # Any other argument: a clear message, nothing else.
    done, _ = run_check(book, "--chek")
    check(done.returncode == 2 and "Unknown argument '--chek'" in done.stderr and done.stdout == "",
          f"another argument is refused: {done.stderr.strip()}")

    # The Python documentation: its only missing file is the change log Debian ships compressed.
    source = next((p for p in PYTHON_DOCS if os.path.isdir(p)), None)
    if source is None:
        print("skip the Python documentation: python3-doc is not installed")
    else:
        docs = os.path.join(root, "python-docs")
        shutil.copytree(os.path.realpath(source), docs, symlinks=False)
        with open(os.path.join(docs, "run.txt"), "w") as f:
            f.write("cont_file:index.html\n")
        done, seconds = run_check(docs, "--check")
        missing = findings(done.stdout, "missing")
        summary = done.stdout.splitlines()[-1] if done.stdout else ""
        print(f"Python documentation: {seconds:.2f} s; {summary}")
        check(all(m.startswith("missing: whatsnew/changelog.html ") for m in missing),
              f"Python documentation: no missing file but the change log Debian compresses ({len(missing)} missing)")
        check(re.search(r"^\w+: [5-9]\d\d pages read", summary) is not None, "Python documentation: its pages were read")
finally:
    shutil.rmtree(root, ignore_errors=True)

print(f"{len(passes)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)

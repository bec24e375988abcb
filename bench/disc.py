#!/usr/bin/python3
"""A simulated optical disc: a read-only FUSE view of a folder that reads like a drive.

    bench/disc.py SOURCE MOUNTPOINT [--seek-ms 100] [--mb-per-s 10] [--log FILE]

The folder's files are laid out one after another in folder order (each folder's entries by
name, a folder's contents where its name falls), as a disc's image holds them. The drive
serves one read at a time, first come first served, except that a waiting read that
continues where the head is goes first (as the system's queue to a drive merges it: the
kernel's own read-ahead sends a file's next part while its first part is still read, and
the file system's threads may hand the two over in either order). A read that starts where the last one
ended, or a little after it (the drive reads through a gap of up to GAP_BYTES), costs only
its bytes at the set rate; any other read first costs the seek time. Names, sizes and
folders cost nothing: a drive reads its folder tables once. The kernel keeps what was read
(page cache) until the file system is unmounted, as it does for a real disc.

With --log each read is written as one JSON line when it ends: the reading thread's id and
name, the file, the offset and length, the times it arrived, began and ended (monotonic
seconds), whether it sought, and how many other reads began while it waited.
Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or ended by a signal.
Needs Debian's python3-fusepy and fuse3.
"""
import argparse
import errno
import json
import os
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations, fuse_get_context

SECTOR = 2048
GAP_BYTES = 64 * 1024
ORDER_SECONDS = 0.002


def disc_layout(source):
    """Each file's start on the disc, in folder order (symbolic links taken as their targets)."""
    starts, position = {}, 0

    def walk(folder, name):
        nonlocal position
        for entry in sorted(os.listdir(folder)):
            path = os.path.join(folder, entry)
            shown = name + "/" + entry
            if os.path.isdir(path):
                walk(path, shown)
            elif os.path.isfile(path):
                starts[shown] = position
                size = os.stat(path).st_size
                position += (size + SECTOR - 1) // SECTOR * SECTOR

    walk(source, "")
    return starts


class Drive:
    """One read at a time, oldest first unless one continues the head; the head stays where the
    last read ended."""

    def __init__(self, seek_seconds, bytes_per_second, log):
        self.seek, self.rate, self.log = seek_seconds, bytes_per_second, log
        self.lock = threading.Condition()
        self.waiting = []  # [arrival number, position], oldest first
        self.arrivals = 0
        self.busy = False
        self.head = None
        self.begun = 0  # reads begun so far, for the log's count of reads served while one waited
        self.log_lock = threading.Lock()

    def continues(self, position):
        return self.head is not None and 0 <= position - self.head <= GAP_BYTES

    def next_read(self):
        return next((w for w in self.waiting if self.continues(w[1])), self.waiting[0])

    def read(self, position, count, describe):
        arrived = time.monotonic()
        with self.lock:
            me = [self.arrivals, position]
            self.arrivals += 1
            self.waiting.append(me)
            begun_before = self.begun
            deferred = False
            while True:
                while self.busy or self.next_read() is not me:
                    self.lock.wait()
                if deferred or self.continues(position):
                    break
                # A seek: reads sent together (a file's part and its read-ahead) reach this
                # through different threads, in either order; a moment lets the one that
                # continues take the drive, as it would in the system's queue.
                deferred, self.busy = True, True
                self.lock.release()
                time.sleep(ORDER_SECONDS)
                self.lock.acquire()
                self.busy = False
                self.lock.notify_all()
            self.waiting.remove(me)
            self.busy = True
            self.begun += 1
            passed = self.begun - 1 - begun_before
        began = time.monotonic()
        gap = None if self.head is None else position - self.head
        sought = not self.continues(position)
        cost = (self.seek if sought else gap / self.rate) + count / self.rate
        if cost > 0:
            time.sleep(cost)
        ended = time.monotonic()
        with self.lock:
            self.head = position + count
            self.busy = False
            self.lock.notify_all()
        if self.log is not None:
            record = describe()
            record.update(arrived=arrived, began=began, ended=ended, sought=sought, passed=passed)
            with self.log_lock:
                self.log.write(json.dumps(record) + "\n")
                self.log.flush()


def thread_name(tid):
    try:
        with open(f"/proc/{tid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


class Disc(Operations):
    def __init__(self, source, drive):
        self.source = os.path.realpath(source)
        self.drive = drive
        self.starts = disc_layout(self.source)

    def real(self, path):
        return self.source + path

    def getattr(self, path, fh=None):
        try:
            st = os.stat(self.real(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        mode = st.st_mode & ~0o222  # read-only, as a disc
        if not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
            raise FuseOSError(errno.ENOENT)
        return {"st_mode": mode, "st_size": st.st_size, "st_nlink": st.st_nlink, "st_uid": st.st_uid,
                "st_gid": st.st_gid, "st_atime": st.st_atime, "st_mtime": st.st_mtime, "st_ctime": st.st_ctime}

    def readdir(self, path, fh):
        return [".", ".."] + sorted(os.listdir(self.real(path)))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self.real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        data = os.pread(fh, size, offset)
        start = self.starts.get(path)
        if data and start is not None:
            tid = fuse_get_context()[2]
            self.drive.read(start + offset, len(data),
                            lambda: {"tid": tid, "thread": thread_name(tid), "path": path, "offset": offset,
                                     "count": len(data)})
        return data

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self.source)
        return {k: getattr(st, k) for k in ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files",
                                              "f_ffree", "f_favail", "f_namemax")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    parser.add_argument("--seek-ms", type=float, default=100.0, help="seek time of a read that does not continue (100)")
    parser.add_argument("--mb-per-s", type=float, default=10.0, help="reading rate, MB/s (10)")
    parser.add_argument("--log", help="one JSON line per read")
    args = parser.parse_args()
    log = open(args.log, "a") if args.log else None
    drive = Drive(args.seek_ms / 1000.0, args.mb_per_s * 1e6, log)
    # kernel_cache: what was read stays in the page cache across opens; the long time-outs keep
    # names and sizes in the kernel, as a disc never changes. allow_other: nginx's workers run as
    # another user.
    FUSE(Disc(args.source, drive), args.mountpoint, foreground=True, ro=True, kernel_cache=True,
         allow_other=os.geteuid() == 0,
         entry_timeout=3600, attr_timeout=3600, fsname="simulated-disc")


if __name__ == "__main__":
    sys.exit(main())

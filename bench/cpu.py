"""CPU and allocations per request, ours against nginx, for bench/run (--cpu-only runs this part alone).

Both servers are pinned to the same cores (nginx with one worker per core), wrk to other cores;
keep-alive, the 1.2 KB page, kept in the page cache and in each server's own cache after a warm-up,
once each server has gone idle (ours reads ahead and indexes the book after its start). CPU per
request answered is taken twice, over two wrk runs: bare, as the busy time of the server's cores in
/proc/stat, with nothing attached to the server; and as perf stat's task-clock of every thread and
worker (threads started during the run included). perf's counters add work to every context switch
of a counted thread, which a server that switches once a request pays more often than an event
loop. Then the same with one core kept busy. Allocations are counted in a second, shorter run by a
uprobe on the C library's malloc (operator new ends there), so that the probe's cost does not enter
the CPU figure. Last, the system calls of the server for a few answers of the 20 MiB file.
"""
import os
import re
import signal
import subprocess
import time

CONNECTIONS = (1, 6, 16)
MALLOC_EVENT = "probe_libc:malloc"
BIG_ANSWERS = 5


def cpu_sets(spec_server, spec_wrk):
    """The server's and wrk's cores: given, or the last six this process may use (four and two)."""
    if spec_server and spec_wrk:
        return spec_server, spec_wrk
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 3:
        return None, None
    take = cores[-6:] if len(cores) >= 6 else cores
    server, client = take[:-2] if len(take) > 3 else take[:-1], take[-2:] if len(take) > 3 else take[-1:]
    return ",".join(map(str, server)), ",".join(map(str, client))


def cpu_list(cores):
    """The core numbers of a taskset list ("9,10" or "9-12")."""
    numbers = []
    for span in cores.split(","):
        lo, _, hi = span.partition("-")
        numbers += range(int(lo), int(hi or lo) + 1)
    return numbers


def perf_counts(pids, events, work):
    """{event: count} over work() for the given processes and the threads they start."""
    argv = ["perf", "stat", "-x", ",", "-e", ",".join(events), "-p", ",".join(map(str, pids))]
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    time.sleep(0.3)  # attached
    try:
        result = work()
    finally:
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
    counts = {}
    for line in err.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] in events:
            try:
                counts[fields[2]] = float(fields[0])
            except ValueError:
                counts[fields[2]] = None
    return counts, result


def malloc_probe_ready():
    """Whether the malloc uprobe exists (added once; it stays until the machine restarts)."""
    listed = subprocess.run(["perf", "probe", "-l"], capture_output=True, text=True)
    if MALLOC_EVENT in listed.stdout:
        return True
    libc = next((p for p in ("/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                             "/lib64/libc.so.6") if os.path.exists(p)), None)
    if libc is None:
        return False
    added = subprocess.run(["perf", "probe", "-x", libc, "--add", "malloc"], capture_output=True, text=True)
    return added.returncode == 0 or "already exists" in added.stderr


def server_pids(b, server):
    return b.process_tree(server.pid)


def process_seconds(pids):
    """CPU seconds used so far by the processes (every thread, ended ones too)."""
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            pass
    return total


def cores_busy_seconds(cores):
    """Seconds the given cores have spent on anything but idling (user, nice, system, interrupts;
    not time the hypervisor took), from /proc/stat: nothing is attached to the server."""
    wanted = {f"cpu{n}" for n in cpu_list(cores)}
    total = 0
    with open("/proc/stat") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] in wanted:
                user, nice, system, _idle, _iowait, irq, softirq = map(int, fields[1:8])
                total += user + nice + system + irq + softirq
    return total / os.sysconf("SC_CLK_TCK")


def bare_run(cores, work):
    """(CPU seconds of the cores over work(), its result)."""
    before = cores_busy_seconds(cores)
    result = work()
    return cores_busy_seconds(cores) - before, result


def wait_until_idle(b, server, limit=180.0):
    """Waits until the server, unasked, uses no CPU for a second: ours reads ahead and indexes
    the book after its start, which is not a request's cost. Returns the seconds waited."""
    start = time.monotonic()
    pids = server_pids(b, server)
    last = process_seconds(pids)
    while time.monotonic() - start < limit:
        time.sleep(1.0)
        now = process_seconds(pids)
        if now - last < 0.02:
            return time.monotonic() - start
        last = now
    return time.monotonic() - start


def pinned_wrk(b, cores, port, connections, seconds, path="/page.html", threads=1):
    argv = ["taskset", "-c", cores, "wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "2s",
            f"http://{b.HOST}:{port}{path}"]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=seconds + 60).stdout
    requests = re.search(r"(\d+) requests in", out)
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    return {"requests": int(requests.group(1)) if requests else 0, "rps": float(rps.group(1)) if rps else 0.0,
            "errors": sum(int(v) for v in errors.groups()) if errors else 0}


def big_answer_calls(b, server):
    """System calls of every task of the server per answer of the 20 MiB file (strace -f, keep-alive)."""
    req = b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"
    with b.socket.create_connection((b.HOST, server.port), timeout=10) as s:
        s.sendall(req)
        b.read_response(s, keep_body=False)

        def work():
            for _ in range(BIG_ANSWERS):
                s.sendall(req)
                b.read_response(s, keep_body=False)
        per_task = b.traced_calls(server, work, "big")
    calls = {}
    for task_calls in per_task.values():
        for name, n in task_calls.items():
            calls[name] = calls.get(name, 0) + n
    return b.per_unit(calls, BIG_ANSWERS) if calls else (None, {})


def measure(b, names, rounds, seconds, server_cores=None, wrk_cores=None):
    """{name: {"cpu": {c: [µs]}, "rps": {c: [r/s]}, "alloc": {c: per request}, "big": (calls, detail)}}."""
    server_cores, wrk_cores = cpu_sets(server_cores, wrk_cores)
    if server_cores is None or b.shutil.which("perf") is None:
        b.log("  CPU per request: skipped (needs perf and at least three cores)")
        return {}
    names = [n for n in ("ours", "nginx") if n in names]
    servers = b.make_servers(names, pin=server_cores, workers=len(cpu_list(server_cores)), suffix="-pinned")
    probe = malloc_probe_ready()
    b.log(f"  servers on cores {server_cores}, wrk on {wrk_cores}; malloc probe {'ready' if probe else 'missing'}")
    figures = {n: {"cpu": {c: [] for c in CONNECTIONS}, "bare": {c: [] for c in CONNECTIONS},
                   "rps": {c: [] for c in CONNECTIONS}, "alloc": {}, "big": (None, {})} for n in names}
    try:
        for server in servers.values():
            server.start()
            pinned_wrk(b, wrk_cores, server.port, 16, 1)  # warm: files opened, caches filled, threads made
        for name, server in servers.items():
            b.log(f"  {name}: idle after {wait_until_idle(b, server):.1f} s")
        for r in range(rounds):
            order = names[r % len(names):] + names[:r % len(names)]
            for c in CONNECTIONS:
                for name in order:
                    server = servers[name]
                    # Bare first: perf's counters, attached to every thread, add their own work
                    # to each context switch, and ours switches once a request.
                    busy, res = bare_run(server_cores, lambda: pinned_wrk(b, wrk_cores, server.port, c, seconds))
                    bare = busy * 1e6 / res["requests"] if res["requests"] else None
                    counts, counted = perf_counts(server_pids(b, server), ["task-clock"],
                                                  lambda: pinned_wrk(b, wrk_cores, server.port, c, seconds))
                    clock = counts.get("task-clock")  # milliseconds
                    per = clock * 1000.0 / counted["requests"] if clock and counted["requests"] else None
                    figures[name]["bare"][c].append(bare)
                    figures[name]["cpu"][c].append(per)
                    figures[name]["rps"][c].append(res["rps"])
                    b.log(f"  round {r + 1} {name:6s} {c:2d} conn.: {bare or 0:6.1f} µs/request bare, "
                          f"{per or 0:6.1f} task-clock {res['rps']:9.0f} req/s  errors {res['errors'] + counted['errors']}")
        for name, server in servers.items():
            if probe:
                for c in (1, 16):
                    counts, res = perf_counts(server_pids(b, server), [MALLOC_EVENT],
                                              lambda: pinned_wrk(b, wrk_cores, server.port, c, 1))
                    n = counts.get(MALLOC_EVENT)
                    figures[name]["alloc"][c] = n / res["requests"] if n is not None and res["requests"] else None
            figures[name]["big"] = big_answer_calls(b, server)
            b.log(f"  {name}: mallocs per request {figures[name]['alloc']}, "
                  f"system calls per 20 MiB answer {figures[name]['big'][0]}")
    finally:
        for server in servers.values():
            server.stop()
    one_core = str(cpu_list(server_cores)[0])
    saturated = measure_one_core(b, names, rounds, seconds, one_core, wrk_cores)
    return {"server_cores": server_cores, "wrk_cores": wrk_cores, "figures": figures,
            "one_core": one_core, "saturated": saturated}


def measure_one_core(b, names, rounds, seconds, core, wrk_cores):
    """CPU per request with the server's one core kept busy (nginx with one worker, wrk with two
    threads and 16 connections), bare: {name: {"cpu": [µs], "busy": [share of the core], "rps": [r/s]}}.
    Where the cores idle between requests, each wake-up from idle enters the figure; here they do
    not, as on a machine busy with other work."""
    servers = b.make_servers(names, pin=core, workers=1, suffix="-one")
    figures = {n: {"cpu": [], "busy": [], "rps": []} for n in names}
    try:
        for server in servers.values():
            server.start()
            pinned_wrk(b, wrk_cores, server.port, 16, 1, threads=2)
        for name, server in servers.items():
            b.log(f"  one core, {name}: idle after {wait_until_idle(b, server):.1f} s")
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                server = servers[name]
                busy, res = bare_run(core, lambda: pinned_wrk(b, wrk_cores, server.port, 16, seconds, threads=2))
                per = busy * 1e6 / res["requests"] if res["requests"] else None
                figures[name]["cpu"].append(per)
                figures[name]["busy"].append(busy / seconds)
                figures[name]["rps"].append(res["rps"])
                b.log(f"  round {r + 1} one core {name:6s}: {per or 0:6.1f} µs/request {res['rps']:9.0f} req/s "
                      f"errors {res['errors']}")
    finally:
        for server in servers.values():
            server.stop()
    return figures


def render(b, lines, cpu, prev):
    figures = cpu.get("figures", {})
    ours, nginx = figures.get("ours"), figures.get("nginx")
    if not ours or not nginx:
        return {}
    ratios = {}
    lines += ["", "## CPU per request (ours and nginx pinned to the same cores)", "",
              f"Servers on cores {cpu['server_cores']} (nginx with a worker per core), wrk on {cpu['wrk_cores']}; "
              "keep-alive, the 1.2 KB page; medians of rounds. Bare: the busy time of the server's cores "
              "(/proc/stat) over a wrk run per request answered, nothing attached to the server. Task-clock: "
              "perf stat's count over another run, with a counter on every thread; perf's own work at each "
              "context switch enters it, and ours switches once a request (nginx's workers less than "
              "once in three).", "",
              "| connections | ours µs/request, bare | nginx | ours / nginx | ours µs/request, task-clock | nginx "
              "| ours / nginx | nginx / ours requests/s |" + (" previous (bare, task-clock) |" if prev else ""),
              "|---|---|---|---|---|---|---|---|" + ("---|" if prev else "")]
    for c in CONNECTIONS:
        bo, bn = b.median(ours["bare"][c]), b.median(nginx["bare"][c])
        o, n = b.median(ours["cpu"][c]), b.median(nginx["cpu"][c])
        ro, rn = b.median(ours["rps"][c]), b.median(nginx["rps"][c])
        bare_ratio = bo / bn if bo and bn else None
        ratio = o / n if o and n else None
        ratios[f"cpu{c}"] = ratio
        ratios[f"cpu_bare{c}"] = bare_ratio
        lines.append(f"| {c} | {b.fmt_num(bo, 1)} | {b.fmt_num(bn, 1)} | {b.ratio_text(bare_ratio)} | "
                     f"{b.fmt_num(o, 1)} | {b.fmt_num(n, 1)} | {b.ratio_text(ratio)} | "
                     f"{b.ratio_text(rn / ro if ro and rn else None)} |"
                     + (f" {b.ratio_text(prev.get(f'cpu_bare{c}'))}, {b.ratio_text(prev.get(f'cpu{c}'))} |"
                        if prev else ""))
    saturated = cpu.get("saturated", {})
    so, sn = saturated.get("ours"), saturated.get("nginx")
    if so and sn:
        o, n = b.median(so["cpu"]), b.median(sn["cpu"])
        ratio = o / n if o and n else None
        ratios["cpu_one_core"] = ratio
        busy = ", ".join(f"{name} {b.fmt_num(b.median(f['busy']), 2)}" for name, f in (("ours", so), ("nginx", sn)))
        lines += ["", f"One core kept busy (core {cpu['one_core']}, nginx with one worker, wrk with two threads and "
                      "16 connections), bare, so that no wake-up from idle enters the figure:", "",
                  "| ours µs/request | nginx µs/request | ours / nginx | nginx / ours requests/s |"
                  + (" previous |" if prev else ""),
                  "|---|---|---|---|" + ("---|" if prev else ""),
                  f"| {b.fmt_num(o, 1)} | {b.fmt_num(n, 1)} | {b.ratio_text(ratio)} | "
                  f"{b.ratio_text(b.median(sn['rps']) / b.median(so['rps']) if b.median(so['rps']) else None)} |"
                  + (f" {b.ratio_text(prev.get('cpu_one_core'))} |" if prev else ""),
                  "", f"Share of the core used (busy time over the run's length): {busy}."]
    lines += ["", "Allocations per request (uprobe on malloc, every task of the server):", ""]
    for name, f in (("ours", ours), ("nginx", nginx)):
        lines.append(f"- {name}: " + ", ".join(f"{c} conn. {b.fmt_num(v, 2)}" for c, v in sorted(f["alloc"].items()))
                     if f["alloc"] else f"- {name}: -")
    lines += ["", f"System calls per answer of the 20 MiB file (strace -f, every task, {BIG_ANSWERS} answers on a "
                  "kept connection):", ""]
    for name, f in (("ours", ours), ("nginx", nginx)):
        total, detail = f["big"]
        lines.append(f"- {name}: " + ("-" if total is None else
                                      f"{total:.1f} — " + ", ".join(f"{k} {v:g}" for k, v in detail.items())))
    return ratios

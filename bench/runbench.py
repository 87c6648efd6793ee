#!/usr/bin/env python3
"""Runs every benchmark of the workstation against its anchor and prints one table of ratios with
PASS or FAIL per goal. Absolute times of different runs are never compared: each ratio is taken
between measurements made side by side, here and now.

usage: runbench.py --build <Release build folder> [--goal N]... [--idle-seconds 60] [--markdown <file>]

Each goal is one function registered in GOALS under its id (see @goal below); --goal runs only the
measurements the chosen goals need. Needs the python3-xlib package for the tray icon's paint.
"""

import argparse
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# bench/traypaint.py is imported from beside this file; no compiled copy is left in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windowgoals  # noqa: E402 (found through the path above)

TRAY_MARKER = re.compile(r"Tray icon shown")
# Until the workstation logs the line above, the answer to the version request that the main
# window sends right after showing its tray icon is the nearest line it writes.
TRAY_FALLBACK_MARKER = re.compile(r"Generic response\. TypeCode: 1700")


def log(text):
    print(text, file=sys.stderr, flush=True)


class Goal:
    def __init__(self, number, title, ours, anchor, ratio, limit, higher_is_better=False, note=""):
        self.number = number
        self.title = title
        self.ours = ours
        self.anchor = anchor
        self.ratio = ratio
        self.limit = limit
        self.higher_is_better = higher_is_better
        self.note = note

    @property
    def passed(self):
        if self.ratio is None:
            return False
        return self.ratio >= self.limit if self.higher_is_better else self.ratio <= self.limit

    def limit_text(self):
        return ("≥ " if self.higher_is_better else "≤ ") + f"{self.limit:.3g}"


def fmt_us(value):
    return "—" if value is None else f"{value:.1f} µs"


def fmt_ms(value):
    return "—" if value is None else f"{value:.1f} ms"


# --- Processes ---------------------------------------------------------------------------------


class LineReader:
    """Collects the lines of a child's output with the time each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.closed = False
        self.thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self.thread.start()

    def _run(self, stream):
        for raw in iter(stream.readline, b""):
            now = time.monotonic()
            with self.cond:
                self.lines.append((now, raw.decode("utf-8", "replace").rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, patterns, timeout):
        """Returns (time, line) of the first line matching any pattern, or None."""
        deadline = time.monotonic() + timeout
        index = 0
        with self.cond:
            while True:
                while index < len(self.lines):
                    when, line = self.lines[index]
                    index += 1
                    if any(p.search(line) for p in patterns):
                        return when, line
                remaining = deadline - time.monotonic()
                if self.closed or remaining <= 0:
                    return None
                self.cond.wait(remaining)

    def tail(self, count=15):
        with self.cond:
            return [line for _, line in self.lines[-count:]]


def stop_process(process, timeout=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Simulator:
    def __init__(self, executable):
        env = dict(os.environ, SPDLOG_LEVEL="warn")
        self.process = subprocess.Popen(
            [executable, "--port", "0"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=env)
        self.reader = LineReader(self.process.stdout)
        found = self.reader.wait_for([re.compile(r"^listening 127\.0\.0\.1:\d+$")], 20)
        if not found:
            stop_process(self.process)
            raise RuntimeError("the simulator did not start")
        self.port = int(found[1].rsplit(":", 1)[1])

    def stop(self):
        stop_process(self.process)


def free_display():
    for number in range(90, 190):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return f":{number}"
    raise RuntimeError("no free X display number")


class VirtualDisplay:
    """Xvfb with a tray host (trayer), as the program needs a system tray."""

    def __init__(self):
        self.display = free_display()
        self.tray_background = None  # found by the first tray paint watcher
        self.processes = []
        self.processes.append(subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        for _ in range(100):
            if subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        # Aligned left, the panel grows onto the screen as icons dock: an icon half off the screen
        # (the panel's right edge) cannot be read back for its paint.
        self.processes.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "24"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # The tray host owns the tray selection once its panel window exists.
        for _ in range(100):
            tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True,
                                  text=True).stdout
            if "panel" in tree.lower() or "trayer" in tree.lower():
                break
            time.sleep(0.05)
        time.sleep(0.3)

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)


def read_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def read_voluntary_switches(pid):
    """Voluntary context switches of all the process's threads: each is a thread going to sleep,
    so their growth over a quiet window counts the process's wake-ups (Linux /proc)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return total


def read_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class DesktopProgram:
    """A tray program started under the virtual display. Measures the time from the process start
    to its marker line and, with watch_paint, to the first paint of its tray icon on the screen."""

    def __init__(self, command, display, env, markers, timeout=60, watch_paint=False):
        watcher = None
        if watch_paint:
            import traypaint  # python3-xlib: only where the paint is measured
            # The panel's colour is read once, on the first start, before any icon is in it.
            watcher = traypaint.TrayPaintWatcher(display.display, display.tray_background)
            display.tray_background = watcher.background
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.reader = LineReader(self.process.stdout)
        try:
            found = self.reader.wait_for(markers, timeout)
            if not found:
                raise RuntimeError(f"{command[0]} never showed its tray icon; last lines:\n    " +
                                   "\n    ".join(self.reader.tail()))
            self.line_ms = (found[0] - self.start) * 1000
            self.marker = found[1]
            self.paint_ms = None
            if watcher:
                painted = watcher.paint_time(timeout)
                if painted is None:
                    raise RuntimeError(f"{command[0]}: no paint of its tray icon seen")
                self.paint_ms = (painted - self.start) * 1000
        except Exception:
            stop_process(self.process)
            raise
        finally:
            if watcher:
                watcher.stop()

    def stop(self):
        stop_process(self.process)


# --- The measurements --------------------------------------------------------------------------


def run_link_benchmarks(build, repetitions, names):
    out = os.path.join(build, "bench", "linkbench.json")
    command = [os.path.join(build, "bench", "orv-bench-link"), f"--benchmark_repetitions={repetitions}",
               "--benchmark_filter=^(" + "|".join(sorted(names)) + ")(/|$)",
               "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
               f"--benchmark_out={out}", "--benchmark_out_format=json", "--benchmark_format=console"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    with open(out) as results:
        data = json.load(results)
    medians = {}
    for entry in data["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        name = entry["run_name"].split("/")[0]
        medians[name] = entry
    return medians


def per_iteration_us(entry):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def run_invoke_comparison(build, rounds, warm_up, count):
    """Medians of each client's time, processor time and voluntary context switches per request."""
    sim = Simulator(os.path.join(build, "tools", "agentsim", "orv-agent-sim"))
    values = {side: {"time": [], "cpu": [], "switches": []} for side in ("ours", "js")}
    node = shutil.which("node")
    js_dir = os.path.join(build, "bench", "js")
    try:
        for round_index in range(rounds):
            order = ["ours", "js"] if round_index % 2 == 0 else ["js", "ours"]
            for side in order:
                if side == "ours":
                    command = [os.path.join(build, "bench", "orv-bench-invoke"), str(sim.port), str(warm_up),
                               str(count)]
                    cwd = None
                else:
                    command = [node, "invoke.js", str(sim.port), str(warm_up), str(count)]
                    cwd = js_dir
                output = subprocess.run(command, cwd=cwd, check=True, capture_output=True, text=True).stdout
                for key, pattern in (("time", "per_request_us"), ("cpu", "cpu_us_per_request"),
                                     ("switches", "voluntary_switches_per_request")):
                    found = re.search(pattern + r" ([0-9.]+)", output)
                    if found:
                        values[side][key].append(float(found.group(1)))
    finally:
        sim.stop()
    return {side: {key: statistics.median(v) if v else None for key, v in measured.items()}
            for side, measured in values.items()}


def measure_idle(build, home, seconds, command, markers, tmp_name):
    """One tray program alone on a display of its own, with the agent connected and quiet: nothing
    else starts there while it is measured (a tray program starting beside it makes the tray host
    lay out its icons again, which wakes every icon)."""
    display = VirtualDisplay()
    sim = Simulator(os.path.join(build, "tools", "agentsim", "orv-agent-sim"))
    program = None
    try:
        own_tmp = os.path.join(home, tmp_name)
        os.makedirs(own_tmp, exist_ok=True)
        env = dict(display.env, LYN_LOCAL_COMMUNICATION_PORT=str(sim.port), HOME=home, TMPDIR=own_tmp)
        program = DesktopProgram(command, display, env, markers)
        # Let the start-up work (first paint, agent answers, the memory hand-back) end first.
        time.sleep(3)
        pid = program.process.pid
        cpu_before, switches_before = read_cpu_seconds(pid), read_voluntary_switches(pid)
        time.sleep(seconds)
        cpu_after, switches_after = read_cpu_seconds(pid), read_voluntary_switches(pid)
        return {"cpu_percent": (cpu_after - cpu_before) / seconds * 100,
                "wakeups_per_s": (switches_after - switches_before) / seconds, "seconds": seconds}
    finally:
        if program:
            program.stop()
        sim.stop()
        display.stop()


def run_idle(build, home, seconds):
    """The program, then the minimal tray program, each idle alone over the same length of time."""
    try:
        ours = measure_idle(build, home, seconds, [os.path.join(build, "src", "tavero-orv-workstation")],
                            [TRAY_MARKER, TRAY_FALLBACK_MARKER], "idle-tmp")
        anchor = measure_idle(build, home, seconds, [os.path.join(build, "bench", "orv-bench-mintray")],
                              [TRAY_MARKER], "idle-anchor-tmp")
    except Exception as error:  # reported in the table
        return {"error": str(error)}
    return dict(ours, anchor_wakeups_per_s=anchor["wakeups_per_s"], anchor_cpu_percent=anchor["cpu_percent"])


def run_startup_comparison(build, display, home, runs, settle):
    sim = Simulator(os.path.join(build, "tools", "agentsim", "orv-agent-sim"))
    programs = {
        "ours": ([os.path.join(build, "src", "tavero-orv-workstation")], [TRAY_MARKER, TRAY_FALLBACK_MARKER]),
        "anchor": ([os.path.join(build, "bench", "orv-bench-mintray")], [TRAY_MARKER]),
    }
    paint = {"ours": [], "anchor": []}
    line = {"ours": [], "anchor": []}
    rss = {"ours": [], "anchor": []}
    markers = set()
    try:
        # A temporary folder of its own: the one-instance check must not find a copy of the
        # program that something else on the machine runs.
        own_tmp = os.path.join(home, "startup-tmp")
        os.makedirs(own_tmp, exist_ok=True)
        env = dict(display.env, LYN_LOCAL_COMMUNICATION_PORT=str(sim.port), HOME=home, TMPDIR=own_tmp)
        # One unmeasured start of each warms the page cache.
        for command, marker_list in programs.values():
            DesktopProgram(command, display, env, marker_list, watch_paint=True).stop()
        for run in range(runs):
            for side in (["ours", "anchor"] if run % 2 == 0 else ["anchor", "ours"]):
                command, marker_list = programs[side]
                program = DesktopProgram(command, display, env, marker_list, watch_paint=True)
                try:
                    paint[side].append(program.paint_ms)
                    line[side].append(program.line_ms)
                    if side == "ours":
                        markers.add(program.marker.split("]")[-1].strip())
                    time.sleep(settle)
                    rss[side].append(read_rss_kib(program.process.pid))
                finally:
                    program.stop()
    finally:
        sim.stop()
    median = lambda table: {side: statistics.median(values) for side, values in table.items()}  # noqa: E731
    return {"paint": median(paint), "line": median(line), "rss": median(rss), "markers": markers,
            "paint_ratios": [o / a for o, a in zip(paint["ours"], paint["anchor"])]}


def run_bench_program(build, name, env, timeout):
    """Runs one of the benchmark programs of bench/ and returns the JSON of its last line, or
    {"error": ...} when it is not built or failed."""
    executable = os.path.join(build, "bench", name)
    if not os.path.exists(executable):
        return {"error": f"{name} is not built"}
    completed = subprocess.run([executable], env=env, capture_output=True, text=True, timeout=timeout)
    if completed.returncode != 0:
        return {"error": f"{name} failed ({completed.returncode}): {completed.stderr.strip()[-400:]}"}
    return json.loads(completed.stdout.strip().splitlines()[-1])


def offscreen_env():
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", SPDLOG_LEVEL="warn")


def run_chat(build):
    return run_bench_program(build, "orv-bench-chat", offscreen_env(), timeout=120)


def run_chat_list(build):
    return run_bench_program(build, "orv-bench-chatlist", offscreen_env(), timeout=300)


def run_flood(build, display, home):
    # A temporary folder of its own, as the program's other runs here have.
    own_tmp = os.path.join(home, "flood-tmp")
    os.makedirs(own_tmp, exist_ok=True)
    env = dict(display.env, SPDLOG_LEVEL="warn", HOME=home, TMPDIR=own_tmp)
    return run_bench_program(build, "orv-bench-flood", env, timeout=900)


class Run:
    """What the chosen goals share: the build, a virtual display, and each measurement, made once
    when the first goal that needs it asks."""

    def __init__(self, args, build, home, link_names):
        self.args = args
        self.build = build
        self.home = home
        self.link_names = link_names
        self.diagnostics = []
        self._display = None
        self._results = {}

    def once(self, key, measure):
        if key not in self._results:
            self._results[key] = measure()
        return self._results[key]

    def display(self):
        if self._display is None:
            self._display = VirtualDisplay()
        return self._display

    def close(self):
        if self._display:
            self._display.stop()

    def link(self):
        def measure():
            log("Agent link against its anchors (Google Benchmark): " + ", ".join(sorted(self.link_names)))
            return run_link_benchmarks(self.build, self.args.repetitions, self.link_names)
        return self.once("link", measure)

    def invoke(self):
        def measure():
            log("Round trips beside the official JavaScript client")
            return run_invoke_comparison(self.build, rounds=self.args.invoke_rounds, warm_up=300, count=2000)
        return self.once("invoke", measure)

    def startup(self):
        def measure():
            log("Start-up and memory beside a minimal tray program")
            return run_startup_comparison(self.build, self.display(), self.home, self.args.startup_runs, settle=3)
        return self.once("startup", measure)

    def idle(self):
        def measure():
            log(f"Idle: the program, then the minimal tray program, {self.args.idle_seconds:g} s each, "
                "alone on a display of its own")
            return run_idle(self.build, self.home, self.args.idle_seconds)
        return self.once("idle", measure)

    def chat(self):
        def measure():
            log("Chat window")
            return run_chat(self.build)
        return self.once("chat", measure)

    def flood(self):
        def measure():
            log("Agent floods on the main window")
            return run_flood(self.build, self.display(), self.home)
        return self.once("flood", measure)

    def window(self):
        def measure():
            log("Main window while it waits for the agent")
            return windowgoals.measure(self.build)
        return self.once("window", measure)

    def chat_list(self):
        def measure():
            log("Chat conversation list")
            return run_chat_list(self.build)
        return self.once("chat_list", measure)


# --- The goals ---------------------------------------------------------------------------------

# id -> (function(run) returning a Goal, names of the link benchmarks it needs), in table order.
GOALS = {}


def goal(number, link=()):
    def register(function):
        GOALS[number] = (function, frozenset(link))
        return function
    return register


@goal("1", link=("BM_RoundTrip_Orv", "BM_RoundTrip_BeastEcho", "BM_RoundTrip_BeastToSimulator",
                 "BM_RoundTrip_OrvToBareHub"))
def goal_1(run):
    link = run.link()
    rtt_ours = per_iteration_us(link["BM_RoundTrip_Orv"])
    rtt_anchor = per_iteration_us(link["BM_RoundTrip_BeastEcho"])
    run.diagnostics.append("bare Beast client to the simulator: "
                           f"{fmt_us(per_iteration_us(link['BM_RoundTrip_BeastToSimulator']))} per round trip")
    run.diagnostics.append("agent link to a bare Beast hub that answers at once: "
                           f"{fmt_us(per_iteration_us(link['BM_RoundTrip_OrvToBareHub']))} per round trip")
    return Goal("1", "request round trip vs bare Beast echo", fmt_us(rtt_ours), fmt_us(rtt_anchor),
                rtt_ours / rtt_anchor, 1.25)


@goal("2")
def goal_2(run):
    invoke = run.invoke()
    ours, js = invoke["ours"], invoke["js"]
    if ours["cpu"] is not None and js["cpu"] is not None:
        run.diagnostics.append(
            f"per round trip, ours / JavaScript client: processor time {ours['cpu']:.1f} / {js['cpu']:.1f} µs, "
            f"voluntary context switches {ours['switches']:.2f} / {js['switches']:.2f} (the client process alone)")
    return Goal("2", "request round trip vs official JS client invoke", fmt_us(ours["time"]), fmt_us(js["time"]),
                ours["time"] / js["time"], 1 / 3)


@goal("3", link=("BM_Push_Pair",))
def goal_3(run):
    pair = run.link()["BM_Push_Pair"]
    batch = pair["batch"]
    run.diagnostics.append(
        f"goal 3 per batch of {batch:.0f} records, real time (not compared): ours {pair['ours_wall_us'] / 1e3:.2f} ms "
        f"(the push until the caller saw the last record), anchor {pair['anchor_wall_us'] / 1e3:.2f} ms; "
        f"sleeps of the reading thread per batch ours {pair['ours_sleeps']:.2f}, anchor {pair['anchor_sleeps']:.2f}")
    return Goal("3", "pushed messages per second vs Beast read + parse (thread CPU)",
                f"{batch / (pair['ours_us'] / 1e6) / 1000:.1f} k/s", f"{batch / (pair['anchor_us'] / 1e6) / 1000:.1f} k/s",
                pair["ratio"], 0.7, higher_is_better=True,
                note="median of the side-by-side pairs' ratios; each side timed by its thread's processor time, "
                     "both on one processor")


@goal("4", link=("BM_LargeBuffer_Pair",))
def goal_4(run):
    pair = run.link()["BM_LargeBuffer_Pair"]
    megabytes = pair["message_bytes"] / 1e6
    return Goal("4", "large message receive + split + parse vs JSON parse alone (thread CPU)",
                f"{megabytes / (pair['ours_ms'] / 1e3):.1f} MB/s", f"{megabytes / (pair['anchor_ms'] / 1e3):.1f} MB/s",
                pair["ratio"], 0.9, higher_is_better=True,
                note="median of the side-by-side pairs' ratios; each side timed by its thread's processor time")


@goal("5a")
def goal_5a(run):
    startup = run.startup()
    paint, line = startup["paint"], startup["line"]
    run.diagnostics.append(
        f"start-up to the \"Tray icon shown\" line: {fmt_ms(line['ours'])} / {fmt_ms(line['anchor'])} "
        f"= {line['ours'] / line['anchor']:.3f}; per run at the paint: " +
        ", ".join(f"{r:.2f}" for r in startup["paint_ratios"]))
    return Goal("5a", "start-up to the tray icon's first paint vs minimal tray program", fmt_ms(paint["ours"]),
                fmt_ms(paint["anchor"]), paint["ours"] / paint["anchor"], 1.5)


@goal("5b")
def goal_5b(run):
    rss = run.startup()["rss"]
    return Goal("5b", "idle resident memory vs minimal tray program", f"{rss['ours'] / 1024:.1f} MiB",
                f"{rss['anchor'] / 1024:.1f} MiB", rss["ours"] / rss["anchor"], 1.5)


@goal("6")
def goal_6(run):
    idle = run.idle()
    if "error" in idle:
        return Goal("6", "idle CPU, agent connected and quiet (% of one core)", "—", "—", None, 0.5,
                    note=idle["error"])
    return Goal("6", f"idle CPU over {idle['seconds']:g} s (% of one core)", f"{idle['cpu_percent']:.3f} %",
                f"{idle['anchor_cpu_percent']:.3f} %", idle["cpu_percent"], 0.5,
                note="the anchor column is the minimal tray program; the limit is absolute")


def chat_goal(number, title, limit, value, anchor=lambda chat: "—", limit_key=None, note=None):
    def measure(run):
        chat = run.chat()
        if "error" in chat:
            return Goal(number, title, "—", "—", None, limit, note=chat["error"])
        run.diagnostics.extend(chat_diagnostics(chat, run))
        return Goal(number, title, fmt_ms(chat[value]), anchor(chat), chat[value],
                    chat[limit_key] if limit_key else limit, note=note(chat) if note else "")
    goal(number)(measure)


def chat_diagnostics(chat, run):
    lines = [f"chat: receiving 10,000 took {chat.get('receive_wall_ms', 0):.0f} ms of wall time "
             "(7c and 7d count the window thread's processor time)",
             "chat: 32 KB shapes, add and paint (ms): " +
             ", ".join(f"{name} {ms:.1f}" for name, ms in chat["shapes"].items())]
    if chat.get("expanded"):
        lines.append("chat: 32 KB shapes, Show more and paint the whole text (ms): " +
                     ", ".join(f"{name} {ms:.1f}" for name, ms in chat["expanded"].items()))
    if chat.get("layouts_per_message", -1) >= 0:
        lines.append(f"chat: each received message laid out {chat['layouts_per_message']:.2f} times")
    return [line for line in lines if line not in run.diagnostics]


chat_goal("7a", "chat: open 10,000 messages and paint (ms)", 200, "open_ms")
chat_goal("7b", "chat: longest paint gap during a request (ms)", 100, "gap_ms",
          anchor=lambda chat: f"answer after {chat['answer_delay_ms']:g} ms", limit_key="gap_limit_ms")
chat_goal("7c", "chat: receive 10,000 messages one by one, UI thread, slowest of 10 runs (ms)", 500, "receive_ms",
          note=lambda chat: "runs: " + ", ".join(f"{ms:.0f}" for ms in chat.get("receive_runs_ms", [])))
chat_goal("7d", "chat: worst 32 KB message, add and paint (ms)", 50, "worst_32k_ms",
          note=lambda chat: f"slowest shape: {chat['worst_32k_shape']}")


def chat_list_goal(number, title, limit, value, text):
    def measure(run):
        chat_list = run.chat_list()
        if "error" in chat_list:
            return Goal(number, title, "—", "—", None, limit, note=chat_list["error"])
        line = (f"chat: 1,000 conversations added in {chat_list['add_total_ms']:.0f} ms of the UI thread; "
                f"a message for the first found its row in {chat_list['receive_ms']:.2f} ms")
        if line not in run.diagnostics:
            run.diagnostics.append(line)
        return Goal(number, title, text(chat_list), "—", value(chat_list), limit)
    goal(number)(measure)


chat_list_goal("7e", "chat: add the 1,000th conversation, UI thread (ms)", 1, lambda c: c["add_last_ms"],
               lambda c: fmt_ms(c["add_last_ms"]))
chat_list_goal("7f", "chat: memory per conversation at 1,000 (KB)", 5, lambda c: c["bytes_per_conversation"] / 1024,
               lambda c: f"{c['bytes_per_conversation'] / 1024:.1f} KB")
chat_list_goal("7g", "chat: open the window with 1,000 conversations (ms)", 30, lambda c: c["open_ms"],
               lambda c: fmt_ms(c["open_ms"]))


@goal("8", link=("BM_Pipelined10_Orv", "BM_RoundTrip_Orv"))
def goal_8(run):
    link = run.link()
    pipelined = per_iteration_us(link["BM_Pipelined10_Orv"]) / 10
    rtt_ours = per_iteration_us(link["BM_RoundTrip_Orv"])
    return Goal("8", "10 pipelined requests, time each vs one round trip", fmt_us(pipelined), fmt_us(rtt_ours),
                pipelined / rtt_ours, 2.0)


@goal("9")
def goal_9(run):
    # Wake-ups of all threads together while connected and quiet: at most one a second, beside
    # the minimal tray program (which shows what the toolkit alone costs).
    idle = run.idle()
    if "error" in idle:
        return Goal("9", "idle wake-ups per second, all threads, vs minimal tray program", "—", "—", None, 1.0,
                    note=idle["error"])
    return Goal("9", f"idle wake-ups per second over {idle['seconds']:g} s, all threads, alone on a display",
                f"{idle['wakeups_per_s']:.2f}/s", f"{idle['anchor_wakeups_per_s']:.2f}/s", idle["wakeups_per_s"],
                1.0, note="the anchor column is the minimal tray program, measured alone after it; "
                "the limit is absolute")


def flood_goal(number, title, key, limit):
    def measure(run):
        flood = run.flood()
        if "error" in flood:
            return Goal(number, title, "—", "—", None, limit, note=flood["error"])
        flood["unreadable_kept_mib"] = flood["unreadable_rss_after_mib"] - flood["unreadable_rss_before_mib"]
        flood["notify_kept_mib"] = flood["notify_rss_after_mib"] - flood["notify_rss_before_mib"]
        line = (f"floods: {flood['unreadable_dialogs']} message dialog(s) up after the unreadable requests, "
                f"{flood['notify_windows']} top-level window(s) after the notifications; wall time "
                f"{flood['unreadable_wall_ms']:.0f} ms and {flood['notify_wall_ms']:.0f} ms; resident memory "
                f"{flood['unreadable_rss_before_mib']:.1f} -> {flood['unreadable_rss_end_mib']:.1f} -> "
                f"{flood['unreadable_rss_after_mib']:.1f} MiB and {flood['notify_rss_before_mib']:.1f} -> "
                f"{flood['notify_rss_end_mib']:.1f} -> {flood['notify_rss_after_mib']:.1f} MiB")
        if line not in run.diagnostics:
            run.diagnostics.append(line)
        unit = " MiB" if key.endswith("_mib") else " ms"
        return Goal(number, title, f"{flood[key]:.1f}{unit}", "—", flood[key], limit)
    goal(number)(measure)


flood_goal("10a", "10,000 unreadable session requests, UI thread (ms)", "unreadable_ui_ms", 1000)
flood_goal("10b", "10,000 unreadable session requests, memory kept (MiB)", "unreadable_kept_mib", 5)
flood_goal("10c", "10,000 notifications, UI thread (ms)", "notify_ui_ms", 1000)
flood_goal("10d", "tray menu after a click during the notifications (ms)", "click_to_menu_ms", 200)
flood_goal("10e", "10,000 notifications, memory kept (MiB)", "notify_kept_mib", 5)


def window_goal(number, index):
    goal(number)(lambda run: windowgoals.goals(run.window(), Goal, fmt_ms)[index])


window_goal("11a", 0)
window_goal("11b", 1)


# --- The table ---------------------------------------------------------------------------------


def machine_text():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = os.getloadavg()
    return (f"{os.cpu_count()} cores ({cpu}), {platform.system()} {platform.release()}, "
            f"load average {load[0]:.1f} at the end of the run")


def render(goals, diagnostics, machine, markdown):
    header = ["Goal", "What", "Ours", "Anchor", "Ratio", "Limit", "Result"]
    rows = [[str(g.number), g.title, g.ours, g.anchor, "—" if g.ratio is None else f"{g.ratio:.3f}",
             g.limit_text(), "PASS" if g.passed else "FAIL"] for g in goals]
    notes = [f"{g.number}: {g.note}" for g in goals if g.note]
    if markdown:
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        text = "\n".join(lines)
        if diagnostics:
            text += "\n\nDiagnostics (not goals):\n\n" + "\n".join(f"- {d}" for d in diagnostics)
        if notes:
            text += "\n\nNotes:\n\n" + "\n".join(f"- {n}" for n in notes)
        return f"Machine: {machine}\n\n{text}\n"
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    out = [f"Machine: {machine}", ""]
    out.append("  ".join(h.ljust(widths[i]) for i, h in enumerate(header)))
    out.append("  ".join("-" * w for w in widths))
    out += ["  ".join(c.ljust(widths[i]) for i, c in enumerate(row)) for row in rows]
    if diagnostics:
        out += ["", "Diagnostics (not goals):"] + [f"  {d}" for d in diagnostics]
    if notes:
        out += ["", "Notes:"] + [f"  {n}" for n in notes]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--goal", action="append", choices=list(GOALS), metavar="ID",
                        help="run only this goal (repeatable): " + ", ".join(GOALS))
    parser.add_argument("--idle-seconds", type=float, default=float(os.environ.get("ORV_BENCH_IDLE_SECONDS", 60)))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--startup-runs", type=int, default=9)
    parser.add_argument("--invoke-rounds", type=int, default=3)
    parser.add_argument("--markdown")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    chosen = [number for number in GOALS if not args.goal or number in args.goal]

    home = tempfile.mkdtemp(prefix="orv-bench-home-")
    run = Run(args, build, home, frozenset().union(*(GOALS[number][1] for number in chosen)))
    try:
        goals = [GOALS[number][0](run) for number in chosen]
    finally:
        run.close()
        shutil.rmtree(home, ignore_errors=True)

    machine = machine_text()
    print(render(goals, run.diagnostics, machine, markdown=False), end="")
    if args.markdown:
        with open(args.markdown, "w") as out:
            out.write(render(goals, run.diagnostics, machine, markdown=True))
    return 0 if all(g.passed for g in goals) else 1


if __name__ == "__main__":
    sys.exit(main())

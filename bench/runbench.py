#!/usr/bin/env python3
"""Runs every benchmark of the workstation against its anchor in one run and prints one table of
ratios with PASS or FAIL per goal. Absolute times of different runs are never compared: each
ratio is taken between measurements made side by side, here and now.

usage: runbench.py --build <Release build folder> [--idle-seconds 60] [--markdown <file>]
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

import windowgoals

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
        self.processes.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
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
    """A tray program started under the virtual display; measures the time to its marker line."""

    def __init__(self, command, env, markers, timeout=60):
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.reader = LineReader(self.process.stdout)
        found = self.reader.wait_for(markers, timeout)
        if not found:
            tail = "\n    ".join(self.reader.tail())
            stop_process(self.process)
            raise RuntimeError(f"{command[0]} never showed its tray icon; last lines:\n    {tail}")
        self.startup_ms = (found[0] - self.start) * 1000
        self.marker = found[1]

    def stop(self):
        stop_process(self.process)


# --- The measurements --------------------------------------------------------------------------


def run_link_benchmarks(build, repetitions):
    out = os.path.join(build, "bench", "linkbench.json")
    command = [os.path.join(build, "bench", "orv-bench-link"), f"--benchmark_repetitions={repetitions}",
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
    return medians, data.get("context", {})


def per_iteration_us(entry):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def run_invoke_comparison(build, rounds, warm_up, count):
    sim = Simulator(os.path.join(build, "tools", "agentsim", "orv-agent-sim"))
    ours, theirs = [], []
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
                value = float(re.search(r"per_request_us ([0-9.]+)", output).group(1))
                (ours if side == "ours" else theirs).append(value)
    finally:
        sim.stop()
    return statistics.median(ours), statistics.median(theirs)


def run_idle_cpu(build, display, home, seconds, result):
    sim = Simulator(os.path.join(build, "tools", "agentsim", "orv-agent-sim"))
    program = None
    anchor = None
    try:
        # The program admits one instance per user, found through the temporary folder: this one
        # gets a folder of its own so that the start-up runs beside it are not turned away.
        own_tmp = os.path.join(home, "idle-tmp")
        os.makedirs(own_tmp, exist_ok=True)
        env = dict(display.env, LYN_LOCAL_COMMUNICATION_PORT=str(sim.port), HOME=home, TMPDIR=own_tmp)
        program = DesktopProgram([os.path.join(build, "src", "tavero-orv-workstation")], env,
                                 [TRAY_MARKER, TRAY_FALLBACK_MARKER])
        # The wake-ups' anchor, idle over the same window.
        anchor = DesktopProgram([os.path.join(build, "bench", "orv-bench-mintray")], env, [TRAY_MARKER])
        # Let the start-up work (first paint, agent answers) end before the quiet window starts.
        time.sleep(3)
        before = read_cpu_seconds(program.process.pid)
        switches_before = read_voluntary_switches(program.process.pid)
        anchor_before = read_voluntary_switches(anchor.process.pid)
        time.sleep(seconds)
        after = read_cpu_seconds(program.process.pid)
        switches_after = read_voluntary_switches(program.process.pid)
        anchor_after = read_voluntary_switches(anchor.process.pid)
        result["cpu_percent"] = (after - before) / seconds * 100
        result["wakeups_per_s"] = (switches_after - switches_before) / seconds
        result["anchor_wakeups_per_s"] = (anchor_after - anchor_before) / seconds
        result["seconds"] = seconds
    except Exception as error:  # reported in the table
        result["error"] = str(error)
    finally:
        for running in (program, anchor):
            if running:
                running.stop()
        sim.stop()


def run_startup_comparison(build, display, home, runs, settle):
    sim = Simulator(os.path.join(build, "tools", "agentsim", "orv-agent-sim"))
    programs = {
        "ours": ([os.path.join(build, "src", "tavero-orv-workstation")], [TRAY_MARKER, TRAY_FALLBACK_MARKER]),
        "anchor": ([os.path.join(build, "bench", "orv-bench-mintray")], [TRAY_MARKER]),
    }
    startup = {"ours": [], "anchor": []}
    rss = {"ours": [], "anchor": []}
    markers = set()
    try:
        # A temporary folder of its own as well: the one-instance check must not find a copy of
        # the program that something else on the machine runs (or the idle measurement's).
        own_tmp = os.path.join(home, "startup-tmp")
        os.makedirs(own_tmp, exist_ok=True)
        env = dict(display.env, LYN_LOCAL_COMMUNICATION_PORT=str(sim.port), HOME=home, TMPDIR=own_tmp)
        # One unmeasured start of each warms the page cache.
        for command, marker_list in programs.values():
            DesktopProgram(command, env, marker_list).stop()
        for run in range(runs):
            for side in (["ours", "anchor"] if run % 2 == 0 else ["anchor", "ours"]):
                command, marker_list = programs[side]
                program = DesktopProgram(command, env, marker_list)
                try:
                    startup[side].append(program.startup_ms)
                    if side == "ours":
                        markers.add(program.marker.split("]")[-1].strip())
                    time.sleep(settle)
                    rss[side].append(read_rss_kib(program.process.pid))
                finally:
                    program.stop()
    finally:
        sim.stop()
    return ({side: statistics.median(values) for side, values in startup.items()},
            {side: statistics.median(values) for side, values in rss.items()}, markers)


def run_chat(build, display):
    executable = os.path.join(build, "bench", "orv-bench-chat")
    if not os.path.exists(executable):
        return {"error": "orv-bench-chat is not built (the chat window has not landed)"}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SPDLOG_LEVEL="warn")
    completed = subprocess.run([executable], env=env, capture_output=True, text=True, timeout=120)
    if completed.returncode != 0:
        return {"error": f"orv-bench-chat failed ({completed.returncode}): {completed.stderr.strip()[-400:]}"}
    return json.loads(completed.stdout.strip().splitlines()[-1])


# --- The table ---------------------------------------------------------------------------------


def machine_text(context):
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
    parser.add_argument("--idle-seconds", type=float, default=float(os.environ.get("ORV_BENCH_IDLE_SECONDS", 60)))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--startup-runs", type=int, default=9)
    parser.add_argument("--markdown")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    home = tempfile.mkdtemp(prefix="orv-bench-home-")
    display = VirtualDisplay()
    goals, diagnostics = [], []
    try:
        idle = {}
        log(f"Idle CPU: {args.idle_seconds:g} s window with the agent connected, in the background")
        idle_thread = threading.Thread(target=run_idle_cpu, args=(build, display, home, args.idle_seconds, idle))
        idle_thread.start()

        log("Agent link against its anchors (Google Benchmark)")
        link, context = run_link_benchmarks(build, args.repetitions)

        log("Round trips beside the official JavaScript client")
        ours_invoke, js_invoke = run_invoke_comparison(build, rounds=3, warm_up=300, count=2000)

        log("Chat window")
        chat = run_chat(build, display)

        log("Main window while it waits for the agent")
        window = windowgoals.measure(build)

        log("Start-up and memory beside a minimal tray program")
        startup, rss, markers = run_startup_comparison(build, display, home, args.startup_runs, settle=3)

        log("Waiting for the idle CPU window to end")
        idle_thread.join()
    finally:
        display.stop()
        shutil.rmtree(home, ignore_errors=True)

    rtt_ours = per_iteration_us(link["BM_RoundTrip_Orv"])
    rtt_anchor = per_iteration_us(link["BM_RoundTrip_BeastEcho"])
    goals.append(Goal(1, "request round trip vs bare Beast echo", fmt_us(rtt_ours), fmt_us(rtt_anchor),
                      rtt_ours / rtt_anchor, 1.25))
    goals.append(Goal(2, "request round trip vs official JS client invoke", fmt_us(ours_invoke), fmt_us(js_invoke),
                      ours_invoke / js_invoke, 1 / 3))

    push_ours = link["BM_Push_Orv"]["items_per_second"]
    push_anchor = link["BM_Push_BeastParse"]["items_per_second"]
    goals.append(Goal(3, "pushed messages per second vs Beast read + parse", f"{push_ours / 1000:.1f} k/s",
                      f"{push_anchor / 1000:.1f} k/s", push_ours / push_anchor, 0.7, higher_is_better=True))

    large_ours = link["BM_LargeBuffer_OrvReceive"]["bytes_per_second"]
    large_anchor = link["BM_LargeBuffer_JsonParse"]["bytes_per_second"]
    goals.append(Goal(4, "large message split + parse vs JSON parse alone", f"{large_ours / 1e6:.1f} MB/s",
                      f"{large_anchor / 1e6:.1f} MB/s", large_ours / large_anchor, 0.9, higher_is_better=True))

    marker_note = ""
    if markers and not any(TRAY_MARKER.search(m) for m in markers):
        marker_note = ("measured to the workstation's line \"" + "; ".join(sorted(markers)) +
                       "\" (it writes no \"Tray icon shown\" line yet)")
    goals.append(Goal("5a", "start-up to tray icon vs minimal tray program", fmt_ms(startup["ours"]),
                      fmt_ms(startup["anchor"]), startup["ours"] / startup["anchor"], 1.5, note=marker_note))
    goals.append(Goal("5b", "idle resident memory vs minimal tray program", f"{rss['ours'] / 1024:.1f} MiB",
                      f"{rss['anchor'] / 1024:.1f} MiB", rss["ours"] / rss["anchor"], 1.5))

    if "error" in idle:
        goals.append(Goal(6, "idle CPU, agent connected and quiet (% of one core)", "—", "—", None, 0.5,
                          note=idle["error"]))
    else:
        goals.append(Goal(6, f"idle CPU over {idle['seconds']:g} s (% of one core)", f"{idle['cpu_percent']:.3f} %",
                          "—", idle["cpu_percent"], 0.5))
    # Wake-ups of all threads together while connected and quiet: at most one a second, beside
    # the minimal tray program (which shows what the toolkit alone costs).
    if "error" in idle:
        goals.append(Goal(9, "idle wake-ups per second, all threads, vs minimal tray program", "—", "—", None, 1.0,
                          note=idle["error"]))
    else:
        goals.append(Goal(9, f"idle wake-ups per second over {idle['seconds']:g} s, all threads",
                          f"{idle['wakeups_per_s']:.2f}/s", f"{idle['anchor_wakeups_per_s']:.2f}/s",
                          idle["wakeups_per_s"], 1.0,
                          note="the anchor column is the minimal tray program; the limit is absolute"))

    if "error" in chat:
        goals.append(Goal("7a", "chat: open 10,000 messages and paint (ms)", "—", "—", None, 200, note=chat["error"]))
        goals.append(Goal("7b", "chat: longest paint gap during a request (ms)", "—", "—", None, 100,
                          note=chat["error"]))
        goals.append(Goal("7c", "chat: receive 10,000 messages one by one, UI thread (ms)", "—", "—", None, 1000,
                          note=chat["error"]))
        goals.append(Goal("7d", "chat: worst 32 KB message, add and paint (ms)", "—", "—", None, 50,
                          note=chat["error"]))
    else:
        goals.append(Goal("7a", "chat: open 10,000 messages and paint (ms)", fmt_ms(chat["open_ms"]), "—",
                          chat["open_ms"], 200))
        goals.append(Goal("7b", "chat: longest paint gap during a request (ms)", fmt_ms(chat["gap_ms"]),
                          f"answer after {chat['answer_delay_ms']:g} ms", chat["gap_ms"], chat["gap_limit_ms"]))
        goals.append(Goal("7c", "chat: receive 10,000 messages one by one, UI thread (ms)", fmt_ms(chat["receive_ms"]),
                          "—", chat["receive_ms"], 1000))
        goals.append(Goal("7d", "chat: worst 32 KB message, add and paint (ms)", fmt_ms(chat["worst_32k_ms"]),
                          "—", chat["worst_32k_ms"], 50, note=f"slowest shape: {chat['worst_32k_shape']}"))
        diagnostics.append(f"chat: receiving 10,000 took {chat.get('receive_wall_ms', 0):.0f} ms of wall time "
                           "(7c and 7d count the window thread's processor time)")
        diagnostics.append("chat: 32 KB shapes, add and paint (ms): " +
                           ", ".join(f"{name} {ms:.1f}" for name, ms in chat["shapes"].items()))

    goals.extend(windowgoals.goals(window, Goal, fmt_ms))

    pipelined = per_iteration_us(link["BM_Pipelined10_Orv"]) / 10
    goals.append(Goal(8, "10 pipelined requests, time each vs one round trip", fmt_us(pipelined), fmt_us(rtt_ours),
                      pipelined / rtt_ours, 2.0))

    if "BM_RoundTrip_BeastToSimulator" in link:
        diagnostics.append("bare Beast client to the simulator: "
                           f"{fmt_us(per_iteration_us(link['BM_RoundTrip_BeastToSimulator']))} per round trip")
    if "BM_RoundTrip_OrvToBareHub" in link:
        diagnostics.append("agent link to a bare Beast hub that answers at once: "
                           f"{fmt_us(per_iteration_us(link['BM_RoundTrip_OrvToBareHub']))} per round trip")

    machine = machine_text(context)
    print(render(goals, diagnostics, machine, markdown=False), end="")
    if args.markdown:
        with open(args.markdown, "w") as out:
            out.write(render(goals, diagnostics, machine, markdown=True))
    return 0 if all(g.passed for g in goals) else 1


if __name__ == "__main__":
    sys.exit(main())

"""Goals of the main window while it waits for the agent (orv-bench-window, offscreen):

- the loading spinner turning over the About page and its background picture costs under 3 % of
  one core (the anchor column shows the same window idle over as long);
- a Settings save of four values against an agent that answers at once ends within 5 ms of wall
  time beyond the agent's own time for the same four requests on a bare link (measured in the same
  run, save and bare requests interleaved).

Each run of the program gives one figure of each; the goals take the medians of a few runs.
"""

import json
import os
import statistics
import subprocess

SPINNER_LIMIT_PERCENT = 3.0
SAVE_LIMIT_MS = 5.0


def measure(build, runs=3):
    executable = os.path.join(build, "bench", "orv-bench-window")
    if not os.path.exists(executable):
        return {"error": "orv-bench-window is not built"}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SPDLOG_LEVEL="warn")
    results = []
    for _ in range(runs):
        completed = subprocess.run([executable], env=env, capture_output=True, text=True, timeout=300)
        if completed.returncode != 0:
            return {"error": f"orv-bench-window failed ({completed.returncode}): {completed.stderr.strip()[-400:]}"}
        results.append(json.loads(completed.stdout.strip().splitlines()[-1]))
    return {
        "spin_cpu_percent": statistics.median(r["spin_cpu_percent"] for r in results),
        "idle_cpu_percent": statistics.median(r["idle_cpu_percent"] for r in results),
        "spin_seconds": results[0]["spin_seconds"],
        "save_ms": statistics.median(r["save_ms"] for r in results),
        "agent_ms": statistics.median(r["agent_ms"] for r in results),
        "beyond_ms": statistics.median(r["save_ms"] - r["agent_ms"] for r in results),
        "runs": runs,
    }


def goals(result, Goal, fmt_ms):
    if "error" in result:
        return [Goal("22a", "spinner over the About page (% of one core)", "—", "—", None, SPINNER_LIMIT_PERCENT,
                     note=result["error"]),
                Goal("22b", "Settings save beyond the agent's own time (ms)", "—", "—", None, SAVE_LIMIT_MS,
                     note=result["error"])]
    return [
        Goal("22a", f"spinner over the About page for {result['spin_seconds']:g} s (% of one core)",
             f"{result['spin_cpu_percent']:.2f} %", f"idle {result['idle_cpu_percent']:.2f} %",
             result["spin_cpu_percent"], SPINNER_LIMIT_PERCENT,
             note="the anchor column is the same window idle; the limit is absolute"),
        Goal("22b", "Settings save (4 writes) beyond the agent's own time (ms)", fmt_ms(result["save_ms"]),
             f"agent {fmt_ms(result['agent_ms'])}", result["beyond_ms"], SAVE_LIMIT_MS,
             note="ratio column: save minus the same four requests on a bare link, median of "
                  f"{result['runs']} runs"),
    ]

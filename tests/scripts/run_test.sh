#!/usr/bin/env bash
# The commands a newcomer types from README.md and tools/agentsim/README.md, against this build
# tree, each with a time limit:
#   - scripts/run, while a program of the same user already runs outside its scope (as the
#     package's autostart would): it starts its own program on a virtual display with openbox and a
#     tray host, prints one command that opens the main window (run here; the window must show), and
#     Ctrl+C (SIGINT to the program, as a terminal sends it) ends everything in order, the
#     program's "Killing from external signal 2" reaching the output; then scripts/run --lyn;
#   - the simulator's command line with its documented options;
#   - the install commands: the programs (not the simulator) by default, the simulator and its
#     README with --component Developer.
#
#   tests/scripts/run_test.sh <source tree> <build tree>
set -euo pipefail
root=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
bound=60  # seconds for any one step

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  for file in "$work"/*.out; do
    if [ -f "$file" ]; then echo "---- $file" >&2; tail -n 40 "$file" >&2; fi
  done
  exit 1
}

# Waits until the file holds a line matching the pattern.
wait_for() {
  local file=$1 pattern=$2
  for _ in $(seq $((bound * 10))); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line '$pattern' in $file within ${bound} s"
}

# Waits until the process has ended and sets `ended_status`.
wait_end() {
  local pid=$1
  for _ in $(seq $((bound * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      set +e
      wait "$pid"
      ended_status=$?
      set -e
      return 0
    fi
    sleep 0.1
  done
  fail "process $pid still runs after ${bound} s"
}

# Waits until no process of the group is left.
wait_group_gone() {
  local group=$1
  for _ in $(seq $((bound * 10))); do
    pgrep -g "$group" >/dev/null || return 0
    sleep 0.1
  done
  fail "processes of scripts/run still run: $(pgrep -g "$group" -l | tr '\n' ' ')"
}

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME="$work/home"
mkdir -p "$HOME"
export TMPDIR="$work/user-tmp"
mkdir -p "$TMPDIR"
# The user's own runtime folder, where a program of the user's session claims its single instance.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# A program of this user already running in the user's own scope. Without a display it stops at
# the no-tray question, holding the single-instance lock all the while.
QT_QPA_PLATFORM=offscreen SPDLOG_LEVEL=debug setsid "$build/src/tavero-orv-workstation" >"$work/decoy.out" 2>&1 &
decoy=$!
pids+=("$decoy")
wait_for "$work/decoy.out" "Application version"

cd "$root"
SPDLOG_LEVEL=debug setsid scripts/run --build "$build" </dev/null >"$work/run.out" 2>&1 &
run=$!
pids+=("$run")
wait_for "$work/run.out" '^\[program\] \['
wait_for "$work/run.out" "Tray icon shown"
grep -q "Leaving the start to the running instance" "$work/run.out" &&
  fail "scripts/run handed its start to the program already running"
pgrep -g "$run" -x openbox >/dev/null || fail "no openbox in scripts/run's virtual display"

# The one command it prints opens the main window.
open_command=$(grep -A1 "To open its main window" "$work/run.out" | tail -n 1)
[ -n "$open_command" ] || fail "no command to open the main window"
bash -c "$open_command" >"$work/open.out" 2>&1 || fail "'$open_command' failed"
wait_for "$work/run.out" "Main window shown on page: About"

# Ctrl+C: SIGINT to the program (a terminal sends it to the simulator and the line prefixers as
# well; the prefixers ignore it, and the simulator's own end is its business).
program_pid=$(pgrep -g "$run" -x tavero-orv-work) || fail "no program in scripts/run's process group"
kill -INT "$program_pid"
wait_end "$run"
[ "$ended_status" -eq 130 ] || fail "scripts/run ended with $ended_status after Ctrl+C, not 130"
grep -q '^\[program\] .*Killing from external signal 2' "$work/run.out" ||
  fail "the program's last line did not reach the output"
wait_group_gone "$run"
kill -0 "$decoy" 2>/dev/null || fail "the program already running was disturbed"

# The remote-control variant.
setsid scripts/run --lyn --build "$build" </dev/null >"$work/lyn.out" 2>&1 &
lyn=$!
pids+=("$lyn")
wait_for "$work/lyn.out" '^\[program\] \['
program_pid=$(pgrep -g "$lyn" -x tavero-lyn-work) || fail "no program in scripts/run --lyn's process group"
kill -INT "$program_pid"
wait_end "$lyn"
[ "$ended_status" -eq 130 ] || fail "scripts/run --lyn ended with $ended_status after Ctrl+C, not 130"
wait_group_gone "$lyn"

# The simulator as tools/agentsim/README.md shows it.
printf 'port\nquit\n' | timeout "$bound" "$build/tools/agentsim/orv-agent-sim" --port 0 --keepalive-ms 200 \
  --handshake-timeout-ms 1000 --reply-delay-ms 10 --split --no-coalesce >"$work/sim.out" 2>/dev/null ||
  fail "the simulator's documented command line failed"
grep -q '^listening 127.0.0.1:' "$work/sim.out" || fail "the simulator did not say where it listens"

# The install commands of README.md.
timeout "$bound" cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
for file in bin/tavero-orv-workstation bin/tavero-lyn-workstation \
    share/applications/com.tavero.orv.workstation.desktop share/doc/tavero-orv-workstation/copyright; do
  [ -e "$work/prefix/$file" ] || fail "the install lacks $file"
done
[ -e "$work/prefix/bin/orv-agent-sim" ] && fail "the default install holds the simulator"
timeout "$bound" cmake --install "$build" --component Developer --prefix "$work/prefix" >/dev/null ||
  fail "cmake --install --component Developer failed"
[ -x "$work/prefix/bin/orv-agent-sim" ] || fail "the Developer install lacks orv-agent-sim"

kill -TERM "$decoy" 2>/dev/null || true
echo "scripts/run, the simulator's command line and the install commands work"

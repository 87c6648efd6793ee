#!/usr/bin/env python3
"""What a screen reader gets from the chat, read from the real AT-SPI tree.

The whole program runs against the agent simulator on a virtual display (Xvfb, with a tray host),
with the toolkit's accessibility bridge switched on and a private session bus. A specialist writes
a long message; the test then reads, through pyatspi as a screen reader does: the chat window, the
conversation's row, the message and its "Show more" control, and presses that control.

usage: atspi_chat_test.py --program <tavero-orv-workstation> --simulator <orv-agent-sim>
Exits 77 (skipped, said loudly) when the accessibility stack cannot start here.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
BOUND_S = 20.0
SPECIALIST = "Ana Lima"
LONG_MESSAGE = " ".join(["Here is the whole story of what happened on the machine"] * 20)


def skip(reason):
    print(f"SKIPPED: AT-SPI chat accessibility test: {reason}", flush=True)
    sys.exit(SKIP)


def fail(reason):
    print(f"FAILED: {reason}", flush=True)
    sys.exit(1)


def wait_for(what, condition, bound=BOUND_S):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail(f"no {what} within {bound:g} s")


class Lines:
    """The lines a child writes, collected on a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def find(self, pattern):
        with self.lock:
            for line in self.lines:
                match = re.search(pattern, line)
                if match:
                    return match
        return None


def free_display():
    for number in range(200, 400):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return f":{number}"
    skip("no free X display number")


def stop(process):
    if process is not None and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def descendants(node, depth=0, limit=12):
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.childCount
    except Exception:  # a node that went away meanwhile
        return
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from descendants(child, depth + 1, limit)


def find(root, role, name_test):
    for node in descendants(root):
        try:
            if node.getRoleName() == role and name_test(node.name or ""):
                return node
        except Exception:
            continue
    return None


def inner(args):
    try:
        import pyatspi  # noqa: F401 (Debian's python3-pyatspi)
    except ImportError as error:
        skip(f"pyatspi cannot be imported ({error})")
    import pyatspi

    display = free_display()
    home = tempfile.mkdtemp(prefix="orv-atspi-home-")
    env = dict(os.environ, DISPLAY=display, HOME=home, LANG="en_US.UTF-8", LANGUAGE="en", LC_ALL="C.UTF-8",
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               NO_AT_BRIDGE="0", SPDLOG_LEVEL="info")
    env.pop("WAYLAND_DISPLAY", None)
    children = []
    try:
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(xvfb)
        wait_for("virtual display", lambda: subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                                                         stderr=subprocess.DEVNULL).returncode == 0)
        children.append(subprocess.Popen(["trayer", "--edge", "bottom", "--height", "24"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # The accessibility bus of this session; a screen reader's side of it.
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(launcher)
        desktop = None
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            try:
                desktop = pyatspi.Registry.getDesktop(0)
                break
            except Exception:
                time.sleep(0.2)
        if desktop is None:
            skip("the AT-SPI registry did not answer")

        simulator = subprocess.Popen([args.simulator, "--port", "0"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        children.append(simulator)
        sim_lines = Lines(simulator.stdout)
        port = wait_for("simulator port", lambda: sim_lines.find(r"^listening 127\.0\.0\.1:(\d+)$")).group(1)

        program = subprocess.Popen([args.program], env=dict(env, LYN_LOCAL_COMMUNICATION_PORT=port),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        children.append(program)
        program_lines = Lines(program.stdout)
        wait_for("tray icon", lambda: program_lines.find(r"Tray icon shown"))
        application = wait_for("the program in the AT-SPI tree", lambda: next(
            (app for app in desktop if app is not None and "tavero" in (app.name or "").lower()), None))

        # A specialist writes; the chat window comes up with the conversation's row.
        wait_for("chat hub", lambda: sim_lines.find(r"chat=1") or (
            simulator.stdin.write(b"connections\n") or simulator.stdin.flush() or None))
        simulator.stdin.write(f'chat alima 1 "{LONG_MESSAGE}"\n'.encode())
        simulator.stdin.flush()

        chat = wait_for("chat window", lambda: find(application, "frame", lambda n: n == "Chat") or find(
            application, "dialog", lambda n: n == "Chat") or find(application, "window", lambda n: n == "Chat"))
        print(f"chat window: role '{chat.getRoleName()}', name '{chat.name}'", flush=True)
        row = wait_for("conversation row", lambda: find(chat, "list item", lambda n: n.startswith(SPECIALIST)))
        print(f"row: role '{row.getRoleName()}', name '{row.name}'", flush=True)
        if "unread" not in row.name or not re.search(r"last message at \d\d:\d\d [AP]M$", row.name):
            fail(f"the row does not say it is unread and when its last message came: '{row.name}'")
        info = next((c for c in descendants(row, limit=1) if c.getRoleName() == "push button"), None)
        if info is None or info.name != "Specialist information":
            fail("the row's information button is not a named push button of its own")
        print(f"row's button: role '{info.getRoleName()}', name '{info.name}'", flush=True)

        # The user clicks the row: its conversation opens.
        extents = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(extents.x + 60), str(extents.y + extents.height // 2 - 8),
                        "click", "1"], env=env, check=True)
        message = wait_for("message in the chat view", lambda: find(
            chat, "list item", lambda n: n.startswith(f"{SPECIALIST} at ") and "whole story" in n))
        print(f"message: role '{message.getRoleName()}', name '{message.name[:60]}…'", flush=True)
        if not re.match(rf"{SPECIALIST} at \d\d:\d\d [AP]M: Here is the whole story", message.name):
            fail(f"the message does not say who wrote it and when: '{message.name[:80]}'")
        more = next((c for c in descendants(message, limit=1) if c.getRoleName() == "push button"), None)
        if more is None or more.name != "Show more":
            fail("the long message has no push button named 'Show more'")
        print(f"message's control: role '{more.getRoleName()}', name '{more.name}'", flush=True)

        # A screen reader presses it: the whole message, and the control now says "Show less".
        action = more.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names and "press" not in names:
            fail(f"the control offers no press action: {names}")
        action.doAction(names.index("Press") if "Press" in names else names.index("press"))
        wait_for("'Show less' after the press", lambda: next(
            (c for c in descendants(message, limit=1) if c.getRoleName() == "push button" and c.name == "Show less"),
            None))
        if not message.name.endswith(LONG_MESSAGE[-40:]):
            fail("the expanded message is not read whole")
        print("pressed: 'Show less', the message is read whole", flush=True)
        print("PASSED", flush=True)
    finally:
        for child in reversed(children):
            stop(child)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    if args.inner:
        inner(args)
        return 0
    for tool in ("Xvfb", "xdpyinfo", "trayer", "xdotool", "dbus-run-session"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("at-spi2-core is not installed")
    # Debian's pyatspi belongs to the system's interpreter, which another one on the PATH may hide.
    interpreter = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    # A session bus of its own, so that nothing of the machine's session is touched.
    completed = subprocess.run(["dbus-run-session", "--", interpreter, os.path.abspath(__file__), "--inner",
                                "--program", args.program, "--simulator", args.simulator], timeout=180)
    return completed.returncode


if __name__ == "__main__":
    sys.exit(main())

"""Watches an X display for the first real paint of a program's tray icon.

A tray icon is a small window that the program creates at the root and the tray host reparents into
its panel. The watcher asks for damage reports (the X DAMAGE extension) on every window created at
the root, and reads the icon window's pixels at each report: the server itself paints the window
with the panel's background when the tray host maps it (those reports leave the panel's colour), so
the first report after which the window shows any other colour is the program's own paint of its
icon. Its time is when that report arrived, at most one round trip to the X server early.

Needs python3-xlib (Debian).
"""

import collections
import select
import threading
import time

from Xlib import X, display as xdisplay
from Xlib.error import XError
from Xlib.ext import damage


def _colours(window, width, height):
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    # 32 bits a pixel at depth 24; the top byte is padding.
    return collections.Counter(bytes(data[i:i + 3]) for i in range(0, len(data), 4))


def _panel_colours(connection):
    """The colours of the tray host's panel, before any icon is in it."""
    colours = collections.Counter()
    for child in connection.screen().root.query_tree().children:
        wm_class = child.get_wm_class() or ()
        if wm_class[:1] == ("panel",):
            geometry = child.get_geometry()
            colours += _colours(child, geometry.width, geometry.height)
    return colours


class TrayPaintWatcher:
    """Start before the program; paint_time() then gives the monotonic time of the icon's first paint."""

    def __init__(self, display_name, background=None):
        """background: the panel's colour as an earlier watcher found it (the background attribute).
        Read it while the panel holds no icon, as an icon of one colour could outnumber it."""
        self._connection = xdisplay.Display(display_name)
        if not self._connection.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._connection.damage_query_version()
        # Windows that vanish between a report and its check answer with errors: they are ignored.
        self._connection.set_error_handler(lambda *args: None)
        if background is None:
            background = self._wait_for_panel_colour(timeout=20)
        self.background = background
        self._background = {background}
        self._root = self._connection.screen().root
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._connection.sync()
        self._docked = set()
        self._painted = None
        self._done = threading.Event()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _wait_for_panel_colour(self, timeout):
        # A busy machine can leave the tray host's panel without its class or unmapped for a while.
        deadline = time.monotonic() + timeout
        while True:
            try:
                panel = _panel_colours(self._connection)
            except XError:
                panel = None
            if panel:
                return panel.most_common(1)[0][0]
            if time.monotonic() > deadline:
                raise RuntimeError("no tray host panel on the display")
            time.sleep(0.05)

    def paint_time(self, timeout):
        self._done.wait(timeout)
        return self._painted

    def stop(self):
        self._stop = True
        self._thread.join()
        self._connection.close()

    def _painted_now(self, window):
        try:
            geometry = window.get_geometry()
            colours = _colours(window, geometry.width, geometry.height)
        except XError:
            # Not viewable, or not all on the screen yet (the panel is still growing): the same
            # report is checked again shortly.
            return None
        return bool(set(colours) - self._background)

    def _run(self):
        connection = self._connection
        damage_notify = connection.extension_event.DamageNotify
        unchecked = None  # (window, arrival) of the last report whose check could not be made
        while not self._stop and self._painted is None:
            readable, _, _ = select.select([connection], [], [], 0.001 if unchecked else 0.1)
            if unchecked and not connection.pending_events():
                painted = self._painted_now(unchecked[0])
                if painted:
                    self._painted = unchecked[1]
                elif painted is not None:
                    unchecked = None
                continue
            for _ in range(connection.pending_events()):
                event = connection.next_event()
                arrived = time.monotonic()
                if event.type == X.CreateNotify and event.parent == self._root:
                    # Asked for before the window can be mapped, let alone painted: mapping waits
                    # for the tray host, which hears of the window only after it exists.
                    event.window.damage_create(damage.DamageReportRawRectangles)
                elif event.type == X.ReparentNotify and event.parent != self._root:
                    self._docked.add(event.window.id)
                elif event.type == damage_notify and event.drawable.id in self._docked:
                    painted = self._painted_now(event.drawable)
                    if painted is None:
                        unchecked = (event.drawable, arrived)
                    elif painted:
                        self._painted = unchecked[1] if unchecked else arrived
                        break
                    else:
                        unchecked = None
        self._done.set()

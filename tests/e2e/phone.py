"""One app process seen through AT-SPI, as a screen reader sees it.

A Phone finds its application by process id on the accessibility bus and works only with
what its window shows: controls are found by role and accessible name, pressed through
their action, typed into through their editable text.
"""

import time

import pyatspi

from harness import StepFailed, notices_of

SHOWING = pyatspi.STATE_SHOWING


def _name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def _role(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def _showing(node):
    try:
        return node.getState().contains(SHOWING)
    except Exception:
        return False


def _text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except Exception:
        return None


class Phone:
    def __init__(self, who, process, screen, workdir):
        self.who = who
        self.process = process
        self.screen = screen
        self.workdir = workdir
        self.app = None

    def notices(self):
        """(summary, body) of each notice this phone put in the desktop's notification area."""
        return notices_of(self.workdir, self.process.pid)

    # --- finding the window -------------------------------------------------------------
    def connect(self, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        # Read what the window shows now, never a copy of what it showed:
                        # the bridge announces new names but not every reordering.
                        app.setCacheMask(pyatspi.Atspi.Cache.NONE)
                        app.clearCache()
                        self.app = app
                        if self.nodes():
                            return
                except Exception:
                    pass
            if self.process.poll() is not None:
                raise StepFailed("%s's app exited with %s" % (self.who, self.process.returncode))
            time.sleep(0.2)
        raise StepFailed("%s's app never showed a window on the accessibility bus" % self.who)

    def nodes(self):
        """Every showing node of the app's windows, depth first."""
        found = []

        def walk(node, depth):
            if node is None or not _showing(node):
                return
            found.append((depth, node))
            try:
                count = node.childCount
            except Exception:
                return
            for i in range(count):
                try:
                    child = node.getChildAtIndex(i)
                except Exception:
                    continue
                walk(child, depth + 1)

        try:
            windows = [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]
        except Exception:
            return []
        for window in windows:
            walk(window, 0)
        return found

    def dump(self):
        lines = ["--- %s's window ---" % self.who]
        for depth, node in self.nodes():
            name = _name(node)
            text = _text_of(node)
            extra = ""
            if text is not None and text != name:
                extra = " text=%r" % text
            lines.append("%s%s %r%s" % ("  " * depth, _role(node), name, extra))
        return "\n".join(lines)

    # --- reading --------------------------------------------------------------------------
    def find_all(self, role=None, name=None, contains=None):
        matches = []
        for _, node in self.nodes():
            if role is not None and _role(node) != role:
                continue
            node_name = _name(node)
            if name is not None and node_name != name:
                continue
            if contains is not None and contains not in node_name:
                continue
            matches.append(node)
        return matches

    def _poll(self, seconds, check, failure):
        """check's answer once it is true; StepFailed(failure()) after seconds."""
        deadline = time.monotonic() + seconds
        while True:
            value = check()
            if value:
                return value
            if self.process.poll() is not None:
                raise StepFailed("%s's app exited with %s" % (self.who, self.process.returncode))
            if time.monotonic() >= deadline:
                raise StepFailed(failure())
            time.sleep(0.05)

    def wait_for(self, what, seconds, role=None, name=None, contains=None):
        """The first showing node that matches."""
        return self._poll(seconds, lambda: self.find_all(role, name, contains),
                          lambda: "%s's phone did not show %s within %ss" % (
                              self.who, what, seconds))[0]

    def wait_until(self, what, seconds, predicate):
        return self._poll(seconds, lambda: predicate(self),
                          lambda: "%s's phone did not show %s within %ss" % (
                              self.who, what, seconds))

    def wait_for_one(self, what, seconds, role=None, name=None, contains=None):
        """The one showing node that matches. Two match while a screen slides over another
        (the log-in and the sign-up screen both have an "Email"): acting waits until the
        screen left has gone, so that it never types into the screen behind."""
        seen = []

        def one():
            seen[:] = self.find_all(role, name, contains)
            return seen if len(seen) == 1 else None

        return self._poll(seconds, one, lambda: "%s's phone showed %d of %s after %ss" % (
            self.who, len(seen), what, seconds))[0]

    def wait_gone(self, what, seconds, role=None, name=None, contains=None):
        """Waits until nothing showing matches: the screen it was on has gone."""
        self._poll(seconds, lambda: not self.find_all(role, name, contains),
                   lambda: "%s's phone still showed %s after %ss" % (self.who, what, seconds))

    def titles(self):
        """The titles the navigation bars show: the labels beside a Back button."""
        found = []
        for back in self.find_all(role="push button", name="Back"):
            bar = back.parent
            for i in range(bar.childCount):
                child = bar.getChildAtIndex(i)
                if _role(child) == "label" and _showing(child):
                    found.append(_name(child))
        return found

    def go_back(self, seconds):
        """Presses the bar's Back and waits until the screen before shows."""
        left = self.titles()
        self.press("Back", seconds=seconds)
        self.wait_until("the screen before %s" % left, seconds,
                        lambda phone: phone.titles() != left)

    def is_checked(self, name):
        node = self.wait_for("the switch %r" % name, 10, name=name)
        return node.getState().contains(pyatspi.STATE_CHECKED)

    CONTROLS = ("push button", "check box", "toggle button", "text", "password text",
                "list item", "list", "spin button", "combo box", "slider")

    def unnamed_controls(self):
        """Controls a person can use that a screen reader could not name."""
        found = []
        for _, node in self.nodes():
            if _role(node) in self.CONTROLS and not _name(node):
                parent = node.parent
                found.append("%s in %s %r" % (_role(node), _role(parent), _name(parent)))
        return found

    # --- acting ---------------------------------------------------------------------------
    def press(self, name, role="push button", seconds=10):
        self.tap(role, name=name, seconds=seconds)

    def tap(self, role, name=None, contains=None, seconds=10):
        """Presses the one showing control that matches, as a finger or a screen reader
        would. A list that reloads may replace the row between finding and pressing it:
        then it is found again."""
        what = "the %s %r" % (role, name or contains)
        deadline = time.monotonic() + seconds
        while True:
            node = self.wait_for_one(what, max(0.1, deadline - time.monotonic()), role=role,
                                     name=name, contains=contains)
            try:
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
            except Exception:
                if time.monotonic() >= deadline:
                    raise StepFailed("%s's %s offers no action" % (self.who, what))
                time.sleep(0.05)
                continue
            for i, action_name in enumerate(names):
                if action_name in ("Press", "Toggle"):
                    action.doAction(i)
                    return
            raise StepFailed("%s's %s has no press action (%s)" % (self.who, what, names))

    def type_into(self, field_name, text, seconds=10):
        node = self.wait_for_one("the field %r" % field_name, seconds, name=field_name)
        if not node.queryEditableText().setTextContents(text):
            raise StepFailed("%s's field %r took no text" % (self.who, field_name))
        self.wait_until("%r in the field %r" % (text, field_name), seconds,
                        lambda phone: phone.holds(field_name, text))

    def holds(self, field_name, text):
        """Whether the field holds text (a password field tells only its length)."""
        for node in self.find_all(name=field_name):
            shown = node.queryText()
            if shown.characterCount == len(text) and shown.getText(0, -1) in ("", text):
                return True
        return False

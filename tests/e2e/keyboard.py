"""The page driven by the keyboard alone, as a person without a mouse uses it: Tab and shift+Tab
move the focus, the arrow keys move within a row of tabs or a list of choices, Enter presses, and
text is typed. The keys go to the wallet's window through xdotool; WebDriver only reads where the
focus is, so a control that Tab cannot reach, or a press that drops the focus, fails the run with
the path the focus took.

`wf` is the running wallet_flow module: its driver helpers and failures.
"""

import time

# The focused element as a reader finds it in a failure: its test id, else its id, else its tag
# and the start of its text.
DESCRIBE = ("const a = document.activeElement;"
            " if (!a || a === document.body) return 'the page itself';"
            " return a.dataset?.testid || a.id || (a.tagName.toLowerCase() + ' ' + (a.textContent || '').trim().slice(0, 30));")


class Keyboard:
    def __init__(self, wf, driver):
        self.wf, self.driver = wf, driver

    def script(self, source, *args):
        return self.driver.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def focus_window(self):
        """The wallet's window takes the keys (a native dialog that closed gave it back)."""
        window = self.wf.find_dialog("VELK Wallet")
        if self.wf.xdotool("getwindowfocus", check=False) != window:
            self.wf.xdotool("windowfocus", "--sync", window)
            time.sleep(0.2)  # let the window settle its focus

    def key(self, name):
        self.wf.xdotool("key", "--clearmodifiers", name)

    def focused(self, css):
        return self.script("const a = document.activeElement; return !!a && a.matches(arguments[0]);", css)

    def where(self):
        return self.script(DESCRIBE)

    def move(self, name):
        """Presses `name` and waits until the focus has moved (or briefly, when it stays): whether
        it moved."""
        self.script("window.__velkKeysFrom = document.activeElement;")
        self.key(name)
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            if self.script("return document.activeElement !== window.__velkKeysFrom;"):
                return True
            time.sleep(0.02)
        return False

    def tab_to(self, css, limit=120):
        """Tabs to the first element that `css` selects: forward when it comes after the focus in
        the page, back with shift+Tab when before."""
        self.focus_window()
        self.wf.wait_for(f"{css} to be shown and enabled", lambda: self.script(
            "const e = document.querySelector(arguments[0]);"
            " return !!e && !e.disabled && e.getClientRects().length > 0;", css))
        if self.focused(css):
            return
        before = self.script(
            "const e = document.querySelector(arguments[0]); const a = document.activeElement;"
            " return !!a && a !== document.body && !!(a.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_PRECEDING);",
            css)
        trail = []
        for step in range(limit):
            moved = self.move("shift+Tab" if before else "Tab")
            if self.focused(css):
                return
            # WebKit does not go back with shift+Tab from an element that the run's mouse (the
            # WebDriver click of an earlier step) focused; forward, the focus comes round again.
            if not moved and step == 0 and before:
                before = False
            trail.append(self.where())
        raise self.wf.Failure(f"the keyboard never reaches {css}; the focus went through {trail[-30:]}"
                              f" (the page has the focus: {self.script('return document.hasFocus();')}; the X focus is on"
                              f" {self.wf.xdotool('getwindowfocus', check=False)}, the window is"
                              f" {self.wf.find_dialog('VELK Wallet')})")

    def press(self, css):
        """Tabs to a button (or a disclosure's summary) and presses Enter."""
        self.wf.wait_for(f"{css} enabled", lambda: self.script(
            "const e = document.querySelector(arguments[0]); return !!e && !e.disabled;", css))
        self.tab_to(css)
        self.key("Return")

    def type_into(self, css, text):
        """Tabs to a field, selects what it holds and types `text` over it."""
        self.tab_to(css)
        self.key("ctrl+a")
        self.wf.xdotool("type", "--delay", "2", "--", text)
        self.wf.wait_for(f"{css} to hold what was typed", lambda: self.script(
            "return document.querySelector(arguments[0]).value;", css) == text)

    def choose(self, css, value):
        """Tabs to a list of choices and moves through it with the arrow keys to `value`."""
        self.tab_to(css)
        for _ in range(40):
            state = self.script(
                "const s = document.querySelector(arguments[0]); const want = [...s.options].findIndex((o) => o.value === arguments[1]);"
                " return [s.selectedIndex, want];", css, value)
            current, wanted = state
            if wanted < 0:
                raise self.wf.Failure(f"{css} offers no {value!r}")
            if current == wanted:
                return
            self.key("Down" if wanted > current else "Up")
            self.wf.wait_for(f"{css} to move", lambda: self.script(
                "return document.querySelector(arguments[0]).selectedIndex;", css) != current, timeout=5)
        raise self.wf.Failure(f"the arrow keys never chose {value!r} in {css}")

    def open_view(self, view):
        """Enter on the view's group, then, where the group has a row of tabs, Tab into it and the
        arrow keys to the view's tab."""
        group = self.script("return document.querySelector(arguments[0]).dataset.group;", f"[data-testid=tab-{view}]")
        self.press(f"[data-testid=group-{group}]")
        shown = lambda: self.script("return !document.getElementById(arguments[0]).hidden;", f"view-{view}")
        if self.script("return document.getElementById(arguments[0]).hidden;", f"tabs-{group}"):
            self.wf.wait_for(f"the view {view}", shown, timeout=5)
            return
        self.tab_to(f"#tabs-{group} [role=tab][tabindex='0']")
        for _ in range(6):
            if self.focused(f"[data-testid=tab-{view}]"):
                break
            self.move("Right")
        if not self.focused(f"[data-testid=tab-{view}]"):
            raise self.wf.Failure(f"the arrow keys never reach the tab of {view}")
        self.wf.wait_for(f"the view {view}", shown, timeout=5)

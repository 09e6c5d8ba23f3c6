#!/usr/bin/python3
"""Loads an HTML page in headless Chromium and checks it as a person's browser would show it.

    check_page.py PAGE.html [--expect SELECTOR | --expect SELECTOR=N]... [--interact]
                  [--screenshot FILE.png] [--size WxH] [--timeout SECONDS]
                  [--start-timeout SECONDS] [--browser PATH]

The page must set document.body.dataset.ready = "1" once it has drawn everything. The check
fails (exit 1, one line per problem on standard output) when the page:
  - threw an uncaught exception, or logged a console error or a failed assertion;
  - logged an error of the browser's own (a Content-Security-Policy violation, a failed load);
  - requested anything but the page itself and data: URLs;
  - did not become ready within the timeout;
  - has no element for an --expect SELECTOR (or not exactly N of them with SELECTOR=N);
  - with --interact: shows nothing in #tooltip when a .mark of #lanes is hovered, or does not
    move its marks when #lanes gets a wheel turn (zoom) and a drag (pan).
Exit 0 when the page passed, 2 when the check could not be made (bad arguments, no browser).

Only the Python standard library and the websocket client are used (Debian's python3 and
python3-websocket). The browser runs on a fresh temporary profile and is always ended, and the
profile removed, whatever happens to the check; a checker killed outright (SIGKILL) still takes
the browser with it, only the profile stays behind in the temporary folder.
"""

import argparse
import base64
import ctypes
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

import websocket

EXIT_PASSED, EXIT_PROBLEMS, EXIT_UNCHECKED = 0, 1, 2

# Environment of our sanitized test builds: the browser is not built with the sanitizers, and a
# preloaded sanitizer runtime or options meant for our programs must not reach it.
BROWSER_ENVIRONMENT_DROPPED = re.compile(r"^(LD_PRELOAD|[A-Z]+SAN_OPTIONS)$")

# How long an input (hover, wheel, drag) may take to show on the page.
INPUT_ANSWER_SECONDS = 2.0

READY_EXPRESSION = 'document.body !== null && document.body.dataset.ready === "1"'


class Unchecked(Exception):
    """The check could not be made (no browser, a protocol failure): exit 2."""


class Timeout(Unchecked):
    """No answer in time: from the browser at start, an unchecked failure; from the page once it
    was loaded, a problem of the page (its script holds the page's thread)."""


def browser_environment(environment, temporary):
    """The browser's environment: ours without the sanitizers' variables, and its temporary
    files in `temporary` (removed with the profile)."""
    result = {k: v for k, v in environment.items() if not BROWSER_ENVIRONMENT_DROPPED.match(k)}
    os.makedirs(temporary, exist_ok=True)
    result["TMPDIR"] = temporary
    return result


def parse_size(text):
    match = re.fullmatch(r"([1-9][0-9]{1,4})x([1-9][0-9]{1,4})", text)
    if not match:
        raise argparse.ArgumentTypeError(f"size {text!r}: expected WIDTHxHEIGHT, e.g. 1280x800")
    return int(match.group(1)), int(match.group(2))


def parse_expectation(text):
    """SELECTOR or SELECTOR=N (exactly N elements). A selector's own '=' (an attribute
    selector) is never followed by digits alone at the end, so the split is unambiguous."""
    match = re.fullmatch(r"(.*\S)\s*=\s*([0-9]+)", text, re.DOTALL)
    if match:
        return match.group(1), int(match.group(2))
    if not text.strip():
        raise argparse.ArgumentTypeError("empty selector")
    return text, None


def set_parent_death_signal():
    """Runs in the browser's process before exec: it gets SIGKILL when this checker dies, even
    by SIGKILL (a test runner's time-out), so that no browser outlives the check."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class DevTools:
    """One websocket to the browser, the flat protocol: commands carry the session they address.
    Events that arrive while a command waits for its answer are kept in `events`, in order."""

    def __init__(self, url, deadline):
        self.events = []
        self._next_id = 0
        try:
            self._socket = websocket.create_connection(
                url, timeout=max(0.1, deadline - time.monotonic()), suppress_origin=True)
        except (OSError, websocket.WebSocketException) as error:
            raise Unchecked(f"cannot connect to the browser at {url}: {error}") from error

    def close(self):
        try:
            self._socket.close()
        except (OSError, websocket.WebSocketException):
            pass

    def call(self, method, params=None, session=None, timeout=10.0, wait=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        try:
            self._socket.send(json.dumps(message))
        except (OSError, websocket.WebSocketException) as error:
            raise Unchecked(f"{method}: the browser connection failed: {error}") from error
        if not wait:
            return None
        deadline = time.monotonic() + timeout
        while True:
            answer = self._receive(deadline, method)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise Unchecked(f"{method}: {answer['error'].get('message', answer['error'])}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def _receive(self, deadline, waiting_for):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise Timeout(f"{waiting_for}: no answer in time")
        self._socket.settimeout(remaining)
        try:
            return json.loads(self._socket.recv())
        except websocket.WebSocketTimeoutException as error:
            raise Timeout(f"{waiting_for}: no answer in time") from error
        except (OSError, ValueError, websocket.WebSocketException) as error:
            raise Unchecked(f"{waiting_for}: the browser connection failed: {error}") from error


class Browser:
    """Headless Chromium on a temporary profile, reached through its debugging port. close()
    ends every process of it (they share one process group) and removes the profile."""

    def __init__(self, binary, size, deadline):
        self._work = tempfile.mkdtemp(prefix="check-page-")
        self._process = None
        self.devtools = None
        profile = os.path.join(self._work, "profile")
        arguments = [
            binary, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-extensions", "--disable-background-networking", "--disable-sync",
            "--disable-component-update", "--disable-default-apps", "--mute-audio",
            "--hide-scrollbars", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
            "--remote-debugging-port=0", f"--window-size={size[0]},{size[1]}", "about:blank",
        ]
        if os.geteuid() == 0:
            # Chromium refuses to start as root with its sandbox on, and CI and the developers'
            # machines run as root. The pages checked are our own generated files, loaded from
            # disk, and every request but the page's own fails the check.
            arguments.insert(1, "--no-sandbox")
        self._log = open(os.path.join(self._work, "browser.log"), "wb")
        try:
            self._process = subprocess.Popen(
                arguments, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                env=browser_environment(os.environ, os.path.join(self._work, "tmp")),
                start_new_session=True,
                preexec_fn=set_parent_death_signal)
        except OSError as error:
            self.close()
            raise Unchecked(f"cannot start the browser {binary}: {error}") from error
        try:
            self.devtools = DevTools(self._wait_for_port(profile, deadline), deadline)
        except BaseException:
            self.close()
            raise

    def _wait_for_port(self, profile, deadline):
        port_file = os.path.join(profile, "DevToolsActivePort")
        while True:
            try:
                with open(port_file, encoding="utf-8") as file:
                    lines = file.read().split("\n")
                if len(lines) >= 2 and lines[0].strip().isdigit() and lines[1].startswith("/"):
                    return f"ws://127.0.0.1:{lines[0].strip()}{lines[1].strip()}"
            except FileNotFoundError:
                pass
            if self._process.poll() is not None:
                raise Unchecked(f"the browser exited ({self._process.returncode}) before it "
                                f"opened its debugging port{self._log_tail()}")
            if time.monotonic() > deadline:
                raise Timeout(f"the browser opened no debugging port in time{self._log_tail()}")
            time.sleep(0.05)

    def _log_tail(self):
        try:
            self._log.flush()
            with open(self._log.name, "rb") as file:
                lines = file.read().decode("utf-8", "replace").strip().splitlines()
        except OSError:
            return ""
        return "".join(f"\n  browser: {line}" for line in lines[-5:])

    def close(self):
        if self.devtools:
            try:
                self.devtools.call("Browser.close", wait=False)
            except Unchecked:
                pass
            self.devtools.close()
            self.devtools = None
        if self._process:
            try:
                self._process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                pass
            # The helper processes (zygotes, renderers, GPU, network) are in the browser's group.
            try:
                os.killpg(self._process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            self._process = None
        self._log.close()
        # A helper process may still be writing into the profile while it dies.
        for _ in range(20):
            shutil.rmtree(self._work, ignore_errors=True)
            if not os.path.exists(self._work):
                break
            time.sleep(0.1)


def remote_object_text(value):
    """A console argument as the console shows it: strings bare, objects by their preview."""
    if "value" in value:
        item = value["value"]
        return item if isinstance(item, str) else json.dumps(item)
    preview = value.get("preview")
    if preview and preview.get("type") == "object" and "properties" in preview:
        more = ", ..." if preview.get("overflow") else ""
        if preview.get("subtype") == "array":
            items = ", ".join(str(p.get("value", p.get("type"))) for p in preview["properties"])
            return f"[{items}{more}]"
        fields = ", ".join(f"{p['name']}: {p.get('value', p.get('type'))}"
                           for p in preview["properties"])
        return f"{{{fields}{more}}}"
    return value.get("description") or value.get("unserializableValue") or value.get("type", "?")


def first_line(text):
    return text.strip().splitlines()[0] if text.strip() else ""


class PageCheck:
    """Loads one page in a fresh tab and collects its problems as lines of text."""

    def __init__(self, browser, page_path, size, timeout, setup_timeout):
        self._devtools = browser.devtools
        self._timeout = setup_timeout
        self.page_url = pathlib.Path(page_path).resolve().as_uri()
        self.problems = []
        self._seen = set()
        target = self._devtools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self._devtools.call(
            "Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Network", "Page"):
            self._call(f"{domain}.enable")
        self._call("Emulation.setDeviceMetricsOverride",
                   {"width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": False})
        # From here on every wait is the page's.
        self._timeout = timeout

    def _call(self, method, params=None):
        result = self._devtools.call(method, params, session=self._session,
                                     timeout=self._timeout)
        self._take_events()
        return result

    def problem(self, text):
        if text not in self._seen:
            self._seen.add(text)
            self.problems.append(text)

    def evaluate(self, expression, await_promise=False):
        result = self._call("Runtime.evaluate", {
            "expression": expression, "returnByValue": True, "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise Unchecked("the checker's own script failed: " + first_line(
                details.get("exception", {}).get("description", details.get("text", ""))))
        return result["result"].get("value")

    def _take_events(self):
        events, self._devtools.events = self._devtools.events, []
        for event in events:
            if event.get("sessionId") != self._session:
                continue
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                details = params["exceptionDetails"]
                text = first_line(details.get("exception", {}).get("description", "")) or \
                    details.get("text", "exception")
                where = details.get("url", "")
                if where:
                    where = f" ({os.path.basename(urllib.parse.urlparse(where).path)}:" \
                            f"{details.get('lineNumber', 0) + 1})"
                self.problem(f"script error: {text}{where}")
            elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
                text = " ".join(remote_object_text(arg) for arg in params.get("args", []))
                self.problem(f"console.{params['type']}: {text}")
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                entry = params["entry"]
                self.problem(f"browser error ({entry.get('source', '?')}): {entry['text']}")
            elif method == "Network.requestWillBeSent":
                url = params["request"]["url"]
                if not url.startswith("data:") and not self._is_page(url):
                    self.problem(f"network request: {url}")

    def _is_page(self, url):
        def plain(u):
            return urllib.parse.unquote(urllib.parse.urldefrag(u)[0])
        return plain(url) == plain(self.page_url)

    def load(self):
        """Navigates and waits for the ready flag; False (and a problem) when it never came."""
        result = self._call("Page.navigate", {"url": self.page_url})
        if result.get("errorText"):
            self.problem(f"cannot load the page: {result['errorText']}")
            return False
        deadline = time.monotonic() + self._timeout
        while not self.evaluate(READY_EXPRESSION):
            if time.monotonic() > deadline:
                self.problem(f'not ready: body[data-ready="1"] did not appear within '
                              f"{self._timeout:g} s")
                return False
            time.sleep(0.05)
        return True

    def settle(self):
        """Lets the page run two frames and its pending timers, so that late errors count."""
        self.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame("
                      "() => setTimeout(done, 50))))", await_promise=True)

    def expect(self, selector, count):
        found = self.evaluate(
            f"(() => {{ try {{ return document.querySelectorAll({json.dumps(selector)}).length; }}"
            f" catch (e) {{ return -1; }} }})()")
        if found < 0:
            self.problem(f"invalid selector: {selector}")
        elif count is None and found == 0:
            self.problem(f"missing: {selector}")
        elif count is not None and found != count:
            self.problem(f"{selector}: {found} elements, expected {count}")

    def screenshot(self, path):
        data = self._call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def interact(self):
        """Hovers the mark nearest the middle of #lanes, then turns the wheel over it and drags
        from it: where the marks are, since the middle of a run may hold none (an absence)."""
        lanes = self.evaluate(
            "(() => { const l = document.querySelector('#lanes'); if (!l) return null;"
            " l.scrollIntoView({block: 'center'}); const r = l.getBoundingClientRect();"
            " return {w: r.width, h: r.height}; })()")
        if not lanes or lanes["w"] <= 0 or lanes["h"] <= 0:
            self.problem("interact: no visible #lanes")
            return
        mark = self.evaluate(
            "(() => { const l = document.querySelector('#lanes').getBoundingClientRect();"
            " const middle = l.left + l.width / 2; const found = [];"
            " for (const m of document.querySelectorAll('#lanes .mark')) {"
            " const r = m.getBoundingClientRect(); if (r.width <= 0 && r.height <= 0) continue;"
            " const x = r.left + r.width / 2, y = r.top + r.height / 2;"
            " if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;"
            " found.push({m, x, y}); }"
            " found.sort((a, b) => Math.abs(a.x - middle) - Math.abs(b.x - middle));"
            " for (const {m, x, y} of found) { const hit = document.elementFromPoint(x, y);"
            " if (hit && (hit === m || m.contains(hit))) return {x, y}; } return null; })()")
        if not mark:
            self.problem("interact: no .mark of #lanes can be hovered")
            return
        x, y = mark["x"], mark["y"]
        self._hover(x, y)
        before = self._mark_positions()
        self._call("Input.dispatchMouseEvent",
                   {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": -480})
        zoomed = self._settled(self._mark_positions, lambda now: now != before)
        if zoomed == before:
            self.problem("interact: a wheel turn over #lanes moved no .mark (no zoom)")
        self._mouse("mousePressed", x, y, buttons=1)
        steps = 6
        for step in range(1, steps + 1):
            self._mouse("mouseMoved", x - 180 * step / steps, y, buttons=1)
        self._mouse("mouseReleased", x - 180, y)
        if self._settled(self._mark_positions, lambda now: now != zoomed) == zoomed:
            self.problem("interact: a drag across #lanes moved no .mark (no pan)")

    def _hover(self, x, y):
        self._mouse("mouseMoved", x - 30, y)
        self._mouse("mouseMoved", x, y)
        tooltip = self._settled(lambda: self.evaluate(
            "(() => { const t = document.querySelector('#tooltip'); if (!t) return null;"
            " return {text: t.textContent.trim(), shown: t.getClientRects().length > 0 &&"
            " getComputedStyle(t).visibility !== 'hidden'}; })()"),
            lambda now: now is None or (now["text"] and now["shown"]))
        if tooltip is None:
            self.problem("interact: missing: #tooltip")
        elif not tooltip["text"]:
            self.problem("interact: #tooltip is empty while a .mark is hovered")
        elif not tooltip["shown"]:
            self.problem("interact: #tooltip is not shown while a .mark is hovered")

    def _settled(self, probe, done):
        """The page's answer to an input: probed after each frame until done() holds, for a
        while, since a page may redraw on a timer after the input."""
        deadline = time.monotonic() + INPUT_ANSWER_SECONDS
        while True:
            self.settle()
            value = probe()
            if done(value) or time.monotonic() > deadline:
                return value

    def _mouse(self, kind, x, y, buttons=0):
        params = {"type": kind, "x": x, "y": y, "buttons": buttons,
                  "button": "left" if kind != "mouseMoved" or buttons else "none"}
        if kind in ("mousePressed", "mouseReleased"):
            params["clickCount"] = 1
        self._call("Input.dispatchMouseEvent", params)

    def _mark_positions(self):
        return self.evaluate(
            "JSON.stringify(Array.from(document.querySelectorAll('#lanes .mark'), m => {"
            " const r = m.getBoundingClientRect();"
            " return [m.dataset.t, Math.round(r.left * 10), Math.round(r.width * 10)]; }))")


def run(options):
    deadline = time.monotonic() + options.start_timeout
    browser = Browser(options.browser, options.size, deadline)
    try:
        check = PageCheck(browser, options.page, options.size, options.timeout,
                          options.start_timeout)
        try:
            if check.load():
                check.settle()
                for selector, count in options.expect:
                    check.expect(selector, count)
                if options.screenshot:
                    check.screenshot(options.screenshot)
                if options.interact:
                    check.interact()
                check.settle()
        except Timeout as error:
            # The browser itself answered until now: the page's own script holds its thread.
            check.problem(f"the page stopped answering ({error})")
        return check.problems
    finally:
        browser.close()


def main(argv):
    parser = argparse.ArgumentParser(
        description="Loads PAGE in headless Chromium; exit 1 with one line per problem.")
    parser.add_argument("page")
    parser.add_argument("--expect", action="append", default=[], type=parse_expectation,
                        metavar="SELECTOR[=N]",
                        help="an element the page must have (exactly N of them with =N)")
    parser.add_argument("--interact", action="store_true",
                        help="hover a .mark, zoom and pan #lanes, and check #tooltip")
    parser.add_argument("--screenshot", metavar="FILE.png")
    parser.add_argument("--size", type=parse_size, default=(1280, 800), metavar="WxH",
                        help="the viewport (default 1280x800)")
    parser.add_argument("--timeout", type=float, default=30.0, metavar="SECONDS",
                        help="for the page to become ready, and for each of its answers")
    parser.add_argument("--start-timeout", type=float, default=30.0, metavar="SECONDS",
                        help="for the browser to start and open a tab")
    parser.add_argument("--browser", default=os.environ.get("CHECK_PAGE_BROWSER", "chromium"),
                        help="the browser program (default: chromium, or $CHECK_PAGE_BROWSER)")
    options = parser.parse_args(argv)
    if not os.path.isfile(options.page):
        print(f"check_page: no such page: {options.page}", file=sys.stderr)
        return EXIT_UNCHECKED
    if not shutil.which(options.browser):
        print(f"check_page: no browser program: {options.browser}", file=sys.stderr)
        return EXIT_UNCHECKED
    # A test runner's SIGTERM ends the check through the cleanup path.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(EXIT_UNCHECKED))
    try:
        problems = run(options)
    except Unchecked as error:
        print(f"check_page: {options.page}: {error}", file=sys.stderr)
        return EXIT_UNCHECKED
    for problem in problems:
        print(f"{options.page}: {problem}")
    if problems:
        return EXIT_PROBLEMS
    print(f"{options.page}: ok")
    return EXIT_PASSED


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Renders every page of the corpus in headless Chromium as it is, compressed,
encrypted at levels 0 to 3 with and without --keep-doctype, and decrypted
again, and checks that a reader sees the same page.

For each variant the browser reports the title, the visible text
(document.body.innerText), a count of the elements by tag name (script
elements left out: encryption adds its own), the rendering mode
(document.compatMode) and any script error. Compared with the original
rendering, every variant must show the same title, the same text once
white-space runs are folded to one space, the same elements, no script
error, and every marker listed in the page's "<!-- expect: ... -->" comment,
which the page's own document.write calls produce. The rendering mode must be
the original's, except for a page encrypted without --keep-doctype: its
markup is all written by a script, after the point where a doctype counts,
so it is always in quirks mode (BackCompat).

A page with the comment "<!-- exact: keep-pre -->" (code samples) is also
compressed and encrypted at every level with --keep-pre, and decrypted
again; those variants must show exactly the same text, white space and all,
and the same textarea values. A UTF-16 page (one that starts with its
byte-order mark) is also decrypted back into UTF-16 in its own byte order.

One browser serves the whole corpus; it is driven over the DevTools protocol
on a pipe (--remote-debugging-pipe: commands on fd 3, replies on fd 4, each
message a JSON text ended by a NUL byte), so nothing beyond Python and
Chromium is needed.

Usage: check_pages.py TARVIK PAGES_DIR [WORK_DIR]
"""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--disable-quic", "--disable-extensions",
    "--mute-audio", "--remote-debugging-pipe",
]
PAGE_TIMEOUT = 30.0  # seconds for one page to load

# Everything the comparison needs, gathered in the page after its load event.
PROBE = r"""
(() => {
  const counts = {};
  for (const el of document.getElementsByTagName('*')) {
    const t = el.tagName.toLowerCase();
    if (t === 'script') continue;
    counts[t] = (counts[t] || 0) + 1;
  }
  return JSON.stringify({
    title: document.title,
    text: document.body ? document.body.innerText : '',
    tags: counts,
    values: Array.from(document.getElementsByTagName('textarea'), t => t.value),
    charset: document.characterSet,
    mode: document.compatMode,
  });
})()
"""


class Browser:
    """A headless Chromium with one tab, spoken to over the DevTools pipe."""

    def __init__(self, binary):
        self.profile = tempfile.mkdtemp(prefix="tarvik-chromium-")
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()

        def wire_pipes():
            # Chromium insists on exactly these two descriptor numbers.
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.proc = subprocess.Popen(
            [binary, *CHROMIUM_FLAGS, "--user-data-dir=" + self.profile,
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=wire_pipes,
            close_fds=False)  # our own pipe ends are close-on-exec already
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)

    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.to_chrome, data):]

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from the browser")
            ready, _, _ = select.select([self.from_chrome], [], [], left)
            if ready:
                chunk = os.read(self.from_chrome, 1 << 16)
                if not chunk:
                    raise RuntimeError("the browser closed its pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=False, timeout=PAGE_TIMEOUT, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        self._send(message)
        deadline = time.monotonic() + timeout
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, timeout=PAGE_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[i]
                    return event
            self.events.append(self._receive(deadline))

    def render(self, path):
        """Loads a file and returns the probe's findings and script errors."""
        self.events.clear()
        self.call("Page.navigate", session=True,
                  url="file://" + os.path.abspath(path))
        self.wait_event("Page.loadEventFired")
        result = self.call("Runtime.evaluate", session=True,
                           expression=PROBE, returnByValue=True)
        errors = [e["params"]["exceptionDetails"].get("text", "") + " " +
                  str(e["params"]["exceptionDetails"].get("exception", {})
                      .get("description", ""))
                  for e in self.events
                  if e.get("method") == "Runtime.exceptionThrown"]
        return json.loads(result["result"]["value"]), errors

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_chrome)
        os.close(self.from_chrome)
        shutil.rmtree(self.profile, ignore_errors=True)


def fold(text):
    # Only the white space HTML collapses; a no-break space stays significant.
    return re.sub(r"[ \t\n\r\f]+", " ", text).strip()


def utf16_order(page_bytes):
    """"le" or "be" for a page that starts with a UTF-16 mark, else None."""
    return {b"\xff\xfe": "le", b"\xfe\xff": "be"}.get(page_bytes[:2])


def page_text(page_bytes):
    """The page's markup as text, enough to find its comments in."""
    order = utf16_order(page_bytes)
    return (page_bytes.decode("utf-16") if order
            else page_bytes.decode("latin-1"))


def expected_markers(page_bytes):
    match = re.search(r"<!-- expect:([^>]*)-->", page_text(page_bytes))
    return match.group(1).split() if match else []


def wants_exact(page_bytes):
    return "<!-- exact: keep-pre -->" in page_text(page_bytes)


def make_variants(tarvik, page, work, exact, utf16):
    """Runs the tool on one page; returns [(label, path)], original first."""
    stem = os.path.splitext(os.path.basename(page))[0]
    variants = [("original", page)]
    # (label, arguments, the variant the tool reads; None for the page)
    jobs = [("compressed", ["compress"], None)]
    for n in range(4):
        level = ["encrypt", "--level", str(n)]
        jobs += [(f"encrypted-{n}", level, None),
                 (f"encrypted-{n}+doctype", level + ["--keep-doctype"], None)]
    # Encrypting what compress made: the usual pipeline.
    jobs += [("compressed+encrypted-1", ["encrypt", "--level", "1"],
              "compressed")]
    jobs += [("decrypted-3", ["decrypt"], "encrypted-3"),
             ("decrypted-3+doctype", ["decrypt"], "encrypted-3+doctype")]
    if utf16:
        jobs += [("decrypted-3+utf-16",
                  ["decrypt", "--charset", "utf-16" + utf16], "encrypted-3")]
    if exact:
        jobs += [("compressed+keep-pre", ["compress", "--keep-pre"], None)]
        jobs += [(f"encrypted-{n}+keep-pre",
                  ["encrypt", "--keep-pre", "--level", str(n)], None)
                 for n in range(4)]
        jobs += [("decrypted-3+keep-pre", ["decrypt"], "encrypted-3+keep-pre")]
    for label, args, source in jobs:
        out = os.path.join(work, f"{stem}.{label}.html")
        src = page if source is None else os.path.join(
            work, f"{stem}.{source}.html")
        run = subprocess.run([tarvik, *args, src, out],
                             capture_output=True, timeout=60)
        if run.returncode != 0:
            raise RuntimeError(f"tarvik {' '.join(args)} {src} failed "
                               f"({run.returncode}): {run.stderr.decode()}")
        variants.append((label, out))
    return variants


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tarvik, pages_dir = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(
        prefix="tarvik-browser-")
    os.makedirs(work, exist_ok=True)
    chromium = os.environ.get("CHROMIUM", shutil.which("chromium") or
                              "/usr/bin/chromium")

    pages = sorted(os.path.join(pages_dir, p) for p in os.listdir(pages_dir)
                   if p.endswith(".html"))
    failures = []
    browser = Browser(chromium)
    try:
        for page in pages:
            name = os.path.basename(page)
            with open(page, "rb") as f:
                page_bytes = f.read()
            markers = expected_markers(page_bytes)
            base = None
            for label, path in make_variants(tarvik, page, work,
                                             wants_exact(page_bytes),
                                             utf16_order(page_bytes)):
                seen, errors = browser.render(path)
                text = fold(seen["text"])
                problems = []
                if errors:
                    problems.append(f"script errors: {errors}")
                missing = [m for m in markers if m not in text]
                if missing:
                    problems.append(f"document.write output missing: {missing}")
                if base is None:
                    base = seen
                    base_text = text
                else:
                    if seen["title"] != base["title"]:
                        problems.append(f"title {seen['title']!r}, "
                                        f"original {base['title']!r}")
                    if text != base_text:
                        at = next((i for i, (a, b) in
                                   enumerate(zip(text, base_text)) if a != b),
                                  min(len(text), len(base_text)))
                        problems.append(
                            f"text differs at {at}: {text[at:at + 60]!r}, "
                            f"original {base_text[at:at + 60]!r}")
                    if "keep-pre" in label and seen["text"] != base["text"]:
                        a, b = seen["text"], base["text"]
                        at = next((i for i, (x, y) in enumerate(zip(a, b))
                                   if x != y), min(len(a), len(b)))
                        problems.append(
                            f"exact text differs at {at}: {a[at:at + 40]!r}, "
                            f"original {b[at:at + 40]!r}")
                    if "keep-pre" in label and seen["values"] != base["values"]:
                        problems.append(f"textarea values {seen['values']!r}, "
                                        f"original {base['values']!r}")
                    if seen["tags"] != base["tags"]:
                        problems.append(f"elements {seen['tags']}, "
                                        f"original {base['tags']}")
                    mode = ("BackCompat" if label.startswith("encrypted-")
                            and not label.endswith("+doctype")
                            or label == "compressed+encrypted-1"
                            else base["mode"])
                    if seen["mode"] != mode:
                        problems.append(f"mode {seen['mode']}, "
                                        f"expected {mode}")
                status = "ok" if not problems else "FAIL"
                print(f"{status:4} {name:26} {label:24} "
                      f"{seen['charset']:8} {seen['mode']:12} "
                      f"{seen['title'][:30]!r}")
                for p in problems:
                    print(f"       {p}")
                    failures.append(f"{name} {label}: {p}")
    finally:
        browser.close()
    print(f"{len(pages)} pages, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

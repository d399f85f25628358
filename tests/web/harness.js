'use strict';
// What the browser tests of the page share: their arguments, Debian's
// Chromium driven by playwright-core, a local server for the http origin,
// and one run driven through the page's own controls.

const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const crypto = require('node:crypto');
const { spawnSync } = require('node:child_process');

// Without these Chromium reaches for the network on its own.
const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// A page skipped because it was not built; ctest counts it as skipped.
const SKIP = 77;

const CORPUS = path.join(__dirname, '..', 'browser', 'pages');

const RUN_LABEL = { compress: '压 缩', encrypt: '加 密' };
const DONE_TEXT = { compress: '文件压缩完毕!!', encrypt: '文件加密完毕!!' };
const LEVEL_LABELS = [
  '强度最小 (生成文件较小)', '强度适中 (推荐)', '强度较大 (生成文件较大)', '强度最大 (文件大且较慢)',
];

// --tarvik PATH --page PATH --work DIR; the page missing ends the script
// as skipped, with the reason.
function parseArguments() {
  const args = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) usage();
    args[argv[i].slice(2)] = path.resolve(argv[i + 1]);
  }
  if (!args.tarvik || !args.page || !args.work) usage();
  if (!fs.existsSync(args.page)) {
    console.log(`SKIP: ${args.page} was not built (target web_page), so the page cannot be tested`);
    process.exit(SKIP);
  }
  fs.mkdirSync(args.work, { recursive: true });
  return args;
}

function usage() {
  console.error(`usage: node ${path.basename(process.argv[1])} --tarvik PATH --page PATH --work DIR`);
  process.exit(2);
}

function loadPlaywright() {
  try {
    return require('playwright-core');
  } catch (err) {
    console.error('playwright-core is not installed: `make test` installs it, or run `npm ci` in tests/web');
    throw err;
  }
}

async function launchBrowser(extra = {}) {
  const { chromium } = loadPlaywright();
  // Playwright gives every launch a profile of its own in a fresh folder.
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, ...extra });
}

// Installed in every page before its own scripts: keeps what the worker
// tells the page (its readiness, its scratch files, its outcome with the
// figures) and counts changes to #message, so a test knows when a run has
// ended without racing the page.
function probe() {
  const seen = { workers: 0, ready: 0, scratch: [], done: [], messages: 0 };
  Object.defineProperty(window, '__tarvik', { value: seen });
  const Native = window.Worker;
  window.Worker = class extends Native {
    constructor(...args) {
      super(...args);
      seen.workers += 1;
      this.addEventListener('message', (event) => {
        const m = event.data;
        if (!m || typeof m !== 'object') return;
        if (m.type === 'ready') seen.ready += 1;
        else if (m.type === 'scratch') seen.scratch.push(m.name);
        else if (m.type === 'done') seen.done.push({ ok: m.ok, message: m.message, warning: m.warning, stats: m.stats });
      });
    }
  };
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('message');
    if (box) {
      new MutationObserver(() => { seen.messages += 1; })
        .observe(box, { childList: true, subtree: true, characterData: true, attributes: true });
    }
  });
}

// A server for the page alone, on an ephemeral port of the loopback; it
// notes every request it gets, so a test can tell the page asked for
// nothing more.
async function servePage(pagePath) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    if (req.method === 'GET' && req.url === '/tarvik.html') {
      // No charset: the page's own meta element decides, as from a file.
      res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' });
      fs.createReadStream(pagePath).pipe(res);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    // localhost, not 127.0.0.1: the name the browser counts as secure for
    // certain, where the origin-private file system is open.
    url: `http://localhost:${server.address().port}/tarvik.html`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A fresh context and page at `url`, with the probe installed and every
// request the browser reports for it recorded.
async function openPage(browser, url, contextOptions = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...contextOptions });
  // A control that is not there fails in seconds, not Playwright's 30.
  context.setDefaultTimeout(10000);
  await context.addInitScript(probe);
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.goto(url, { waitUntil: 'load' });
  return { context, page, requests, errors, consoleErrors };
}

function fileUrl(file) {
  return 'file://' + path.resolve(file);
}

async function messageBox(page) {
  return page.$eval('#message', (box) => ({
    kind: box.dataset.kind || '', role: box.getAttribute('role') || '', text: box.innerText.trim(),
  }));
}

// Moves the strength slider with the keyboard, as a user would, and
// returns the label it shows then.
async function setLevel(page, level) {
  await page.focus('#encrypt-level');
  await page.keyboard.press('Home');
  for (let i = 0; i < level; i++) await page.keyboard.press('ArrowRight');
  return page.$eval('#encrypt-level', (el) => [el.value, document.getElementById('encrypt-level-label').textContent.trim()]);
}

// Chooses the source (and, given, the save name, level and code page) on
// page `mode`, without pressing the button.
async function prepare(page, { mode, file, dest, level = 0, charset = 'auto' }) {
  await page.click(`#tab-${mode}`);
  if (file !== undefined) await page.setInputFiles(`#${mode}-source`, file);
  if (dest !== undefined) await page.fill(`#${mode}-dest`, dest);
  if (mode === 'encrypt') {
    const [value, label] = await setLevel(page, level);
    if (value !== String(level) || label !== LEVEL_LABELS[level]) {
      throw new Error(`slider at ${value} labelled "${label}", expected ${level} "${LEVEL_LABELS[level]}"`);
    }
    await page.selectOption('#encrypt-charset', charset);
  }
}

// Presses the page's button and waits for the worker's outcome and the
// page to be ready again. Returns { done, box, download } where download
// is the Playwright download on success.
async function pressRun(page, mode, { timeout = 60000 } = {}) {
  const before = await page.evaluate(() => window.__tarvik.done.length);
  let download = null;
  const downloaded = page.waitForEvent('download', { timeout }).then((d) => { download = d; }, () => {});
  await page.click(`#${mode}-run`);
  await page.waitForFunction(([n, id, label]) => {
    const button = document.getElementById(id);
    const box = document.getElementById('message');
    return window.__tarvik.done.length > n && !button.disabled && button.textContent.trim() === label && box.dataset.kind;
  }, [before, `${mode}-run`, RUN_LABEL[mode]], { timeout, polling: 20 });
  const done = await page.evaluate((n) => window.__tarvik.done[n], before);
  if (done.ok) await downloaded;
  return { done, box: await messageBox(page), download };
}

// One run through the page from choosing the file to the download; throws
// unless the page reports success and offers the download under `dest`.
async function runToDownload(page, options) {
  await prepare(page, options);
  const { done, box, download } = await pressRun(page, options.mode, options);
  if (!done.ok) throw new Error(`the page failed: ${JSON.stringify(done.message)}`);
  if (box.kind !== 'done' || box.role !== 'status' || box.text.split('\n')[0] !== DONE_TEXT[options.mode]) {
    throw new Error(`completion shown as ${JSON.stringify(box)}`);
  }
  if (!download) throw new Error('no download offered');
  const failure = await download.failure();
  if (failure) throw new Error(`download failed: ${failure}`);
  if (options.dest !== undefined && download.suggestedFilename() !== options.dest) {
    throw new Error(`download named ${download.suggestedFilename()}, expected ${options.dest}`);
  }
  return { done, box, download };
}

// The command line on the same input; throws on failure.
function tarvik(binary, args, env = {}) {
  const run = spawnSync(binary, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  if (run.status !== 0) throw new Error(`tarvik ${args.join(' ')}: status ${run.status}: ${run.stderr}`);
  return run;
}

async function sha256(file) {
  const hash = crypto.createHash('sha256');
  for await (const chunk of fs.createReadStream(file, { highWaterMark: 1 << 20 })) hash.update(chunk);
  return hash.digest('hex');
}

// Where two buffers first differ, for a readable failure.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

function sameBytes(got, want, what) {
  const at = firstDifference(got, want);
  if (at < 0) return;
  const show = (buf) => JSON.stringify(buf.subarray(Math.max(0, at - 16), at + 32).toString('latin1'));
  throw new Error(`${what}: ${got.length} bytes, the command line ${want.length}; first difference at ${at}: `
    + `page ${show(got)}, command line ${show(want)}`);
}

// ------------------------------------------------------------ memory

// The memory of this process's Chromium: the largest renderer's resident
// size (the page and its worker live in one renderer), the browser
// process's, and the proportional size of all of them together (shared
// pages counted once, which a sum of resident sizes would not do).
function chromiumMemory() {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      // The command name may hold spaces and parentheses; the fields after
      // the last ')' are plain.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(fields[1]));
    } catch { /* gone meanwhile */ }
  }
  const ours = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === process.pid) return true;
    return false;
  };
  const kib = (text, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] || 0) * 1024;
  const now = { renderer: 0, browser: 0, all: 0 };
  for (const pid of parent.keys()) {
    if (!ours(pid)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('chrom')) continue;
      const rss = kib(fs.readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS');
      now.all += kib(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
      const type = /--type=([\w-]+)/.exec(cmdline)?.[1];
      if (type === 'renderer') now.renderer = Math.max(now.renderer, rss);
      else if (!type && parent.get(pid) === process.pid) now.browser = rss;
    } catch { /* gone meanwhile */ }
  }
  return now;
}

// Samples chromiumMemory() every `ms` until stopped; stop() gives the
// figures before and the peaks.
function sampleMemory(ms = 200) {
  const idle = chromiumMemory();
  const peak = { ...idle };
  const take = () => {
    const now = chromiumMemory();
    for (const k of Object.keys(peak)) peak[k] = Math.max(peak[k], now[k]);
  };
  const timer = setInterval(take, ms);
  return { stop() { clearInterval(timer); take(); return { idle, peak }; } };
}

const MiB = 1 << 20;
const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;

// A large page, the same bytes every time: Chinese text in UTF-8, runs of
// spaces and tabs, and scripts whose line breaks must stay.
function writeLargePage(file, size) {
  if (fs.existsSync(file) && fs.statSync(file).size === size) return;
  const head = '<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>大页面</title>\n</head>\n<body>\n';
  const tail = '</body>\n</html>\n';
  const blocks = [];
  for (let i = 0; i < 64; i++) {
    blocks.push(`<div class="row${i}">\n    <p>第${i}段：欢迎   光临，\t\t这是一个   用来检查压缩和加密的网页。</p>\n`
      + `  <script>\r\n    var n${i} = ${i};\r\n\r\n    document.title += "";\n  </script>\n</div>\n`);
  }
  const block = Buffer.from(blocks.join(''));
  const fd = fs.openSync(file, 'w');
  try {
    let left = size - Buffer.byteLength(head) - Buffer.byteLength(tail);
    fs.writeSync(fd, head);
    for (; left >= block.length; left -= block.length) fs.writeSync(fd, block);
    // Blanks to the exact size: a cut block could split a character.
    fs.writeSync(fd, ' '.repeat(left));
    fs.writeSync(fd, tail);
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = {
  CORPUS, DONE_TEXT, LEVEL_LABELS, RUN_LABEL, MiB,
  parseArguments, launchBrowser, servePage, openPage, fileUrl, messageBox, prepare, pressRun, runToDownload,
  tarvik, sha256, sameBytes, chromiumMemory, sampleMemory, mib, writeLargePage,
};

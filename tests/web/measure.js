'use strict';
// Throughput of the page beside the command line, to quote, not to check:
// a 64 MiB page compressed and encrypted at strength 0, in the page from
// both origins (from the click to the finished download) and by the native
// `tarvik` (the whole process). Best and median of a few runs, in MB/s of
// the source (1 MB = 10^6 bytes). Not part of ctest.
//
// Usage: node measure.js --tarvik PATH --page PATH --work DIR [--runs N]

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const h = require('./harness');

const runsAt = process.argv.indexOf('--runs');
const RUNS = runsAt > 0 ? Number(process.argv.splice(runsAt, 2)[1]) : 3;
const args = h.parseArguments();
const SIZE = 64 * h.MiB;
const source = path.join(args.work, 'large.html');

const JOBS = [
  ['compress', 'compress', ['compress']],
  ['encrypt 0', 'encrypt', ['encrypt', '--level', '0']],
];

function summary(seconds) {
  const sorted = [...seconds].sort((a, b) => a - b);
  const rate = (s) => (SIZE / 1e6 / s).toFixed(0).padStart(5);
  return `best ${rate(sorted[0])} MB/s (${sorted[0].toFixed(2)} s), median ${rate(sorted[sorted.length >> 1])} MB/s`;
}

function native(cli) {
  const out = path.join(args.work, 'measure.out.html');
  const seconds = [];
  for (let i = 0; i < RUNS; i++) {
    const started = process.hrtime.bigint();
    const run = spawnSync(args.tarvik, [...cli, source, out]);
    seconds.push(Number(process.hrtime.bigint() - started) / 1e9);
    if (run.status !== 0) throw new Error(`tarvik ${cli.join(' ')} failed: ${run.stderr}`);
  }
  fs.rmSync(out);
  return seconds;
}

// A fresh page load for every run: what earlier runs left in the browser
// (their downloads' Blobs) stays out of the figures.
async function inPage(browser, url, mode) {
  const seconds = [];
  for (let i = 0; i < RUNS; i++) {
    const { context, page } = await h.openPage(browser, url);
    try {
      await page.waitForFunction(() => window.__tarvik.ready > 0, null, { timeout: 30000 });
      await h.prepare(page, { mode, file: source, dest: 'measure.html', level: 0 });
      const started = process.hrtime.bigint();
      const { done, download } = await h.pressRun(page, mode, { timeout: 300000 });
      if (!done.ok) throw new Error(`the page failed: ${done.message}`);
      await download.path();
      seconds.push(Number(process.hrtime.bigint() - started) / 1e9);
    } finally {
      await context.close();
    }
  }
  return seconds;
}

async function main() {
  h.writeLargePage(source, SIZE);
  const lines = [];
  for (const [label, , cli] of JOBS) lines.push(`native ${label.padEnd(9)} ${summary(native(cli))}`);
  const browser = await h.launchBrowser({ downloadsPath: path.join(args.work, 'downloads') });
  const server = await h.servePage(args.page);
  try {
    for (const origin of ['file', 'http']) {
      const url = origin === 'file' ? h.fileUrl(args.page) : server.url;
      for (const [label, mode] of JOBS) {
        lines.push(`${origin.padEnd(6)} ${label.padEnd(9)} ${summary(await inPage(browser, url, mode))}`);
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
  console.log(`64 MiB page, ${RUNS} runs each, MB/s of the source:\n  ${lines.join('\n  ')}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});

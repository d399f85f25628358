'use strict';
// Large and cancelled work: a 64 MiB page encrypted at strength 1 from both
// origins comes out as the command line writes it, and a run cancelled
// half-way leaves no scratch file in the origin-private file system and
// offers no download. Prints the memory Chromium took meanwhile.
//
// Usage: node large.test.js --tarvik PATH --page PATH --work DIR

const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const args = h.parseArguments();
const SIZE = 64 * h.MiB;
const large = path.join(args.work, 'large.html');
// Renderer memory a run may take: the page and its worker hold slices and
// scratch data, never the whole result.
const RENDERER_BOUND = 1024 * h.MiB;

let browser;
let server;
let expectedHash;
before(async () => {
  h.writeLargePage(large, SIZE);
  const out = path.join(args.work, 'large.cli.html');
  h.tarvik(args.tarvik, ['encrypt', '--level', '1', large, out]);
  expectedHash = await h.sha256(out);
  fs.rmSync(out);
  fs.mkdirSync(path.join(args.work, 'downloads'), { recursive: true });
  browser = await h.launchBrowser({ downloadsPath: path.join(args.work, 'downloads') });
  server = await h.servePage(args.page);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The entries of the origin-private file system's top folder.
function listScratch(page) {
  return page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names;
  });
}

const figures = [];
for (const origin of ['file', 'http']) {
  test(`${origin} origin: a 64 MiB page at strength 1 is the command line's bytes`, {
    timeout: 600000,
  }, async () => {
    const { context, page } = await h.openPage(browser, origin === 'file' ? h.fileUrl(args.page) : server.url);
    try {
      const memory = h.sampleMemory();
      const started = Date.now();
      let memoryUse;
      let result;
      try {
        result = await h.runToDownload(page, {
          mode: 'encrypt', file: large, dest: 'large.enc.html', level: 1, timeout: 540000,
        });
        await result.download.path();
      } finally {
        memoryUse = memory.stop();
      }
      const { idle, peak } = memoryUse;
      const seconds = (Date.now() - started) / 1000;
      const file = await result.download.path();
      const size = fs.statSync(file).size;
      const hash = await h.sha256(file);
      await result.download.delete();
      const stats = result.done.stats || {};
      const line = `${origin}: 64 MiB at strength 1 -> ${h.mib(size)} in ${seconds.toFixed(1)} s; peak (idle before): `
        + `page's renderer RSS ${h.mib(peak.renderer)} (${h.mib(idle.renderer)}), `
        + `browser process RSS ${h.mib(peak.browser)} (${h.mib(idle.browser)}), `
        + `all Chromium PSS ${h.mib(peak.all)} (${h.mib(idle.all)}); `
        + `worker heap ${stats.heapBytes === undefined ? 'not reported' : h.mib(stats.heapBytes)}`;
      console.log(line);
      figures.push(line);
      assert.equal(hash, expectedHash, 'the page wrote other bytes than the command line');
      assert.ok(peak.renderer < RENDERER_BOUND, `the page's renderer took ${h.mib(peak.renderer)}`);
    } finally {
      await context.close();
    }
  });
}

test('http origin: cancelling leaves no scratch file and no download', { timeout: 300000 }, async () => {
  const { context, page } = await h.openPage(browser, server.url);
  try {
    assert.deepEqual(await listScratch(page), [], 'a fresh profile has scratch files');
    const downloads = [];
    page.on('download', (d) => downloads.push(d.suggestedFilename()));
    // Strength 3 of the large page runs long enough to be caught half-way.
    await h.prepare(page, { mode: 'encrypt', file: large, dest: 'large.enc.html', level: 3 });
    await page.click('#encrypt-run');
    await page.waitForFunction(() => window.__tarvik.scratch.length > 0, null, { timeout: 60000 });
    await page.locator('#cancel').click({ timeout: 60000 });
    const reported = await page.evaluate(() => window.__tarvik.scratch.slice());
    assert.ok(reported.every((name) => name.startsWith('my_')), `scratch files named ${reported}`);
    // Settled: the button is back and the cancel button gone.
    await page.waitForFunction(() => {
      const button = document.getElementById('encrypt-run');
      return !button.disabled && button.textContent.trim() === '加 密'
        && document.getElementById('cancel').offsetParent === null;
    }, null, { timeout: 30000 });
    // The page deletes the scratch files once the dead worker lets go of them.
    let left = await listScratch(page);
    for (let tries = 0; left.some((n) => n.startsWith('my_')) && tries < 60; tries++) {
      await page.waitForTimeout(100);
      left = await listScratch(page);
    }
    assert.deepEqual(left.filter((n) => n.startsWith('my_')), [], 'scratch files left after the cancel');
    await page.waitForTimeout(1000);
    assert.deepEqual(downloads, [], 'a cancelled run offered a download');
    assert.equal(await page.evaluate(() => window.__tarvik.done.length), 0, 'the cancelled worker reported an end');

    // The page goes on with a fresh worker.
    const small = path.join(h.CORPUS, 'gbk_basic.html');
    const { download } = await h.runToDownload(page, { mode: 'compress', file: small, dest: 'gbk_basic.min.html' });
    const want = path.join(args.work, 'gbk_basic.min.html');
    h.tarvik(args.tarvik, ['compress', small, want]);
    h.sameBytes(fs.readFileSync(await download.path()), fs.readFileSync(want), 'after the cancel');
  } finally {
    await context.close();
  }
});

after(() => {
  if (figures.length) console.log(`\nMemory of the large runs:\n  ${figures.join('\n  ')}`);
});

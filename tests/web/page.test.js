'use strict';
// The page on its own: it asks the network for nothing, answers wrong
// input with the dialog's texts, names the save file after the source, and
// has its two tabs photographed at 1x and 2x for a person to look at.
//
// Usage: node page.test.js --tarvik PATH --page PATH --work DIR

const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const args = h.parseArguments();
const sample = path.join(h.CORPUS, 'gbk_basic.html');

let browser;
let server;
before(async () => {
  browser = await h.launchBrowser();
  server = await h.servePage(args.page);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

for (const origin of ['file', 'http']) {
  test(`${origin} origin: no request but the page itself, through load and runs`, async () => {
    const url = origin === 'file' ? h.fileUrl(args.page) : server.url;
    const served = server.requests.length;
    const { context, page, requests, errors, consoleErrors } = await h.openPage(browser, url);
    try {
      await h.runToDownload(page, { mode: 'compress', file: sample, dest: 'a.html' });
      await h.runToDownload(page, { mode: 'encrypt', file: sample, dest: 'b.html', level: 1 });
      await page.waitForTimeout(500);
      // Playwright reports only what goes out: the page's data: images and
      // the worker's blob: script are listed here, if it reports them.
      console.log(`${origin}: requests reported: ${JSON.stringify(requests)}`);
      const network = requests.filter((u) => !u.startsWith('blob:') && !u.startsWith('data:'));
      assert.deepEqual(network, [url]);
      if (origin === 'http') assert.deepEqual(server.requests.slice(served), ['GET /tarvik.html']);
      assert.deepEqual(errors, [], 'script errors');
      assert.deepEqual(consoleErrors, [], 'errors on the console (a refused resource shows there)');
    } finally {
      await context.close();
    }
  });
}

// Presses the button for a check the page makes before any work; returns
// the message shown and the element that has the focus then.
async function pressForPathError(page, mode) {
  const n = await page.evaluate(() => window.__tarvik.messages);
  await page.click(`#${mode}-run`);
  await page.waitForFunction(([n, id]) => {
    const button = document.getElementById(id);
    return window.__tarvik.messages > n && document.getElementById('message').dataset.kind && !button.disabled;
  }, [n, `${mode}-run`], { timeout: 10000 });
  return { box: await h.messageBox(page), focus: await page.evaluate(() => document.activeElement?.id) };
}

test('wrong input: the dialog\'s texts, the focus where it helps, no download', async (t) => {
  const { context, page } = await h.openPage(browser, h.fileUrl(args.page));
  const downloads = [];
  page.on('download', (d) => downloads.push(d.suggestedFilename()));
  const work = path.join(args.work, 'wrong-input');
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  try {
    for (const mode of ['compress', 'encrypt']) {
      await t.test(`${mode}: no file chosen`, async () => {
        await page.click(`#tab-${mode}`);
        const { box, focus } = await pressForPathError(page, mode);
        assert.deepEqual(box, { kind: 'error', role: 'alert', text: '源文件路径不能为空!!' });
        assert.equal(focus, `${mode}-source-browse`);
      });
    }

    // The first file chosen on each page names the save file.
    const bare = path.join(work, 'README');
    fs.copyFileSync(sample, bare);
    for (const [mode, file, name, dest] of [
      ['compress', bare, 'README', 'README.min.html'],
      ['encrypt', sample, 'gbk_basic.html', 'gbk_basic.enc.html'],
    ]) {
      await t.test(`${mode}: ${name} is saved as ${dest}`, async () => {
        await h.prepare(page, { mode, file });
        assert.equal(await page.inputValue(`#${mode}-source-name`), name);
        assert.equal(await page.inputValue(`#${mode}-dest`), dest);
      });
    }

    for (const mode of ['compress', 'encrypt']) {
      for (const [what, dest, text] of [
        ['empty save name', '', '保存路径不能为空!!'],
        ['save name equal to the source', 'gbk_basic.html', '保存路径不能与源文件路径相同!!'],
      ]) {
        await t.test(`${mode}: ${what}`, async () => {
          await h.prepare(page, { mode, file: sample, dest });
          const { box, focus } = await pressForPathError(page, mode);
          assert.deepEqual(box, { kind: 'error', role: 'alert', text });
          assert.equal(focus, `${mode}-dest`);
        });
      }

      // A file that changed or went after it was chosen: the browser
      // refuses to read the File it had, and the page must say so rather
      // than write what it could read (nothing, for a file that is gone).
      for (const [what, stem, spoil] of [
        ['deleted', 'deleted', (file) => fs.rmSync(file)],
        ['rewritten', 'rewritten', (file) => fs.writeFileSync(file, '<p>changed since it was chosen</p>\n')],
        ['replaced by a folder', 'folder', (file) => { fs.rmSync(file); fs.mkdirSync(file); }],
      ]) {
        await t.test(`${mode}: source ${what} after it was chosen`, async () => {
          const file = path.join(work, `${stem}.html`);
          fs.rmSync(file, { recursive: true, force: true });
          fs.copyFileSync(sample, file);
          await h.prepare(page, { mode, file, dest: 'out.html', level: 1 });
          // So that a rewrite has a modification time of its own.
          await new Promise((resolve) => setTimeout(resolve, 20));
          spoil(file);
          const { done, box } = await h.pressRun(page, mode);
          assert.equal(done.ok, false);
          assert.equal(box.kind, 'error');
          assert.equal(box.role, 'alert');
          const [headline, reason] = box.text.split('\n');
          assert.equal(headline, '无法读取源文件!!');
          assert.match(reason || '', new RegExp(`^${stem}\\.html: .+`));
        });
      }
    }
    await page.waitForTimeout(500);
    assert.deepEqual(downloads, [], 'a failed run offered a download');
  } finally {
    await context.close();
  }
});

test('screenshots of both tabs at 1x and 2x', async () => {
  const dir = path.join(path.dirname(args.page), 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  for (const scale of [1, 2]) {
    const { context, page } = await h.openPage(browser, h.fileUrl(args.page),
      { deviceScaleFactor: scale, viewport: { width: 640, height: 480 } });
    try {
      for (const tab of ['compress', 'encrypt']) {
        await page.click(`#tab-${tab}`);
        await page.screenshot({ path: path.join(dir, `${tab}-${scale}x.png`), fullPage: true });
      }
    } finally {
      await context.close();
    }
  }
  console.log(`screenshots in ${dir}`);
});

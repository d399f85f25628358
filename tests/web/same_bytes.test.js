'use strict';
// The page writes, byte for byte, what the command line writes: every page
// of the browser corpus (GBK, UTF-8 and UTF-16 ones), compressed and encrypted at
// every strength, also with the code page chosen by hand, from the file://
// origin (scratch data in the worker's memory) and the http://localhost one
// (scratch data in the origin-private file system), and from file:// once
// more with the engine built without SIMD. The runs go through the page's
// own controls, one after another in one page load per origin.
//
// Usage: node same_bytes.test.js --tarvik PATH --page PATH --work DIR

const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const args = h.parseArguments();
const cliDir = path.join(args.work, 'same-bytes');

// [label, page mode, level, code page, command-line arguments]
const VARIANTS = [
  ['compressed', 'compress', 0, 'auto', ['compress']],
  ...[0, 1, 2, 3].map((n) => [`encrypted-${n}`, 'encrypt', n, 'auto', ['encrypt', '--level', String(n)]]),
  ['encrypted-1-gbk', 'encrypt', 1, 'gbk', ['encrypt', '--level', '1', '--charset', 'gbk']],
  ['encrypted-1-utf-8', 'encrypt', 1, 'utf-8', ['encrypt', '--level', '1', '--charset', 'utf-8']],
];

const sources = fs.readdirSync(h.CORPUS).filter((name) => name.endsWith('.html')).sort()
  .map((name) => path.join(h.CORPUS, name));

// A source with a 0x1A byte and more after it: encryption stops there and
// says so under the completion text.
const cutSource = path.join(cliDir, 'cut.html');
let cutWarning;
// What the command line warns of each variant, in Chinese, as the dialog
// says it under the completion text ('' for nothing): a UTF-16 page read as
// GBK or UTF-8 by hand is read as text, where its 0x1A bytes end it.
const ZH = { LANGUAGE: 'zh_CN', LC_ALL: 'zh_CN.UTF-8' };
const warnings = new Map();

let browser;
let server;
before(async () => {
  fs.rmSync(cliDir, { recursive: true, force: true });
  fs.mkdirSync(cliDir, { recursive: true });
  for (const source of sources) {
    for (const [label, , , , cli] of VARIANTS) {
      const { stderr } = h.tarvik(args.tarvik, [...cli, source, expectedPath(source, label)], ZH);
      warnings.set(expectedPath(source, label), stderr.replace(/^tarvik: /, '').trim());
    }
  }
  fs.writeFileSync(cutSource, Buffer.from('<p>前面</p>\x1a<p>after</p>\n'));
  // The dialog's warning is the command line's Chinese one without the
  // program's name.
  cutWarning = h.tarvik(args.tarvik, ['encrypt', cutSource, expectedPath(cutSource, 'encrypted-0')], ZH)
    .stderr.replace(/^tarvik: /, '').trim();
  if (!/0x1A/.test(cutWarning) || !/[\u4e00-\u9fff]/.test(cutWarning)) {
    throw new Error(`no Chinese warning from the command line (is the zh_CN.UTF-8 locale there? make test makes it): ${cutWarning}`);
  }
  browser = await h.launchBrowser();
  server = await h.servePage(args.page);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

function expectedPath(source, label) {
  return path.join(cliDir, `${path.basename(source, '.html')}.${label}.html`);
}

function saveName(source, mode) {
  return path.basename(source, '.html') + (mode === 'compress' ? '.min.html' : '.enc.html');
}

// Chromium runs the engine built with SIMD; "#portable" asks for the one
// built without, which browsers that lack SIMD run.
for (const [origin, engine] of [['file', 'simd'], ['http', 'simd'], ['file', 'portable']]) {
  test(`${origin} origin, ${engine} engine: the page's bytes are the command line's`, async (t) => {
    const url = (origin === 'file' ? h.fileUrl(args.page) : server.url) + (engine === 'portable' ? '#portable' : '');
    const { context, page, errors } = await h.openPage(browser, url);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.engine), engine, 'the engine loaded');
    // A page that fails this often is broken as a whole: the rest of the
    // runs would only repeat it.
    let failures = 0;
    const enough = 3;
    try {
      for (const source of sources) {
        for (const [label, mode, level, charset] of VARIANTS) {
          const name = `${path.basename(source)} ${label}`;
          if (failures >= enough) {
            t.test(name, { skip: `not run after ${enough} failures` });
            continue;
          }
          await t.test(name, async () => {
            try {
              const dest = saveName(source, mode);
              const { box, download } = await h.runToDownload(page, { mode, file: source, dest, level, charset });
              const warning = warnings.get(expectedPath(source, label));
              assert.equal(box.text, warning ? `${h.DONE_TEXT[mode]}\n${warning}` : h.DONE_TEXT[mode],
                'the command line\'s warning, if any, under the completion text');
              h.sameBytes(fs.readFileSync(await download.path()), fs.readFileSync(expectedPath(source, label)), label);
              await download.delete();
            } catch (err) {
              failures += 1;
              throw err;
            }
          });
        }
      }
      await t.test('a 0x1A byte ends the source, with the warning under the completion text', {
        skip: failures >= enough && `not run after ${enough} failures`,
      }, async () => {
        const { box, download } = await h.runToDownload(page, {
          mode: 'encrypt', file: cutSource, dest: 'cut.enc.html', level: 0,
        });
        assert.equal(box.text, `${h.DONE_TEXT.encrypt}\n${cutWarning}`);
        h.sameBytes(fs.readFileSync(await download.path()), fs.readFileSync(expectedPath(cutSource, 'encrypted-0')),
          'cut');
      });
      assert.deepEqual(errors, [], 'script errors in the page');
    } finally {
      await context.close();
    }
  });
}

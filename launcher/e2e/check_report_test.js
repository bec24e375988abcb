#!/usr/bin/env node
// The book check's report in Debian's Chromium: the program started with --check in its
// window (on the virtual display this test runs under) sends the browser to the report
// first; every link of the report answers, and each page link leads to the page it names.
// A screenshot of the report is kept.
// Usage: node check_report_test.js <path of the built autorun> <sample book folder> <screenshot.png>
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { freePort, waitForExit } = require('./autorun_process');

const [autorun, sampleBook, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));

function waitForFile(file, ms) {
  const deadline = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const look = () => {
      if (fs.existsSync(file)) return resolve(fs.readFileSync(file, 'utf8'));
      if (Date.now() > deadline) return reject(new Error(`no ${file} within ${ms} ms`));
      setTimeout(look, 100);
    };
    look();
  });
}

async function main() {
  assert.ok(process.env.DISPLAY, 'run under a display (xvfb-run)');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'autorun-check-report-'));
  const book = path.join(root, 'book');
  fs.cpSync(sampleBook, book, { recursive: true });
  // A start page of its own with one missing picture; the sample book behind it.
  fs.writeFileSync(path.join(book, 'check-start.html'),
    '<!DOCTYPE html><title>start</title><a href="ecatalog5.html">book</a><img src="images/none.png" alt="">\n');
  const port = await freePort();
  fs.writeFileSync(path.join(book, 'run.txt'), `server_port:${port}\r\ncont_file:check-start.html\r\n`);
  fs.copyFileSync(autorun, path.join(book, 'autorun'));
  fs.chmodSync(path.join(book, 'autorun'), 0o755);
  const calls = path.join(root, 'browser-calls.txt');
  const recorder = path.join(root, 'browser.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" >> "${calls}.part" && mv "${calls}.part" "${calls}"\n`);
  fs.chmodSync(recorder, 0o755);

  const program = spawn(path.join(book, 'autorun'), ['--check'], {
    cwd: root, env: { ...process.env, BROWSER: recorder }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  program.stdout.on('data', (chunk) => { stdout += chunk; });
  let browser;
  try {
    const url = (await waitForFile(calls, 30000)).trim();
    assert.equal(url, `http://127.0.0.1:${port}/:check`, 'the browser is sent to the report first');
    console.log(`ok   the browser was sent to ${url} first`);

    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium', headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    const response = await page.goto(url);
    assert.equal(response.status(), 200);
    assert.match(await page.textContent('#summary'), /Something is missing or cannot work/);
    assert.match(await page.textContent('body'), /images\/none\.png/);
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log(`ok   the report shows its findings (screenshot ${screenshot})`);

    const links = await page.$$eval('a', (as) => as.map((a) => ({ href: a.href, text: a.textContent, page: a.classList.contains('page') })));
    assert.ok(links.some((l) => l.page && l.text === 'check-start.html'), 'the page that holds the missing picture is linked');
    const seen = new Set();
    for (const link of links) {
      if (seen.has(link.href)) continue;
      seen.add(link.href);
      // The table of kinds links to the lists on the page itself.
      const hash = new URL(link.href).hash;
      if (hash) {
        await page.goto(link.href.slice(0, -hash.length));
        assert.ok(await page.$(hash), `${hash} names a list of the page`);
        continue;
      }
      const answer = await page.goto(link.href);
      assert.equal(answer.status(), 200, `${link.href} answers`);
      if (link.page) {
        assert.equal(decodeURIComponent(new URL(page.url()).pathname), `/${link.text}`, `${link.href} leads to ${link.text}`);
      }
    }
    console.log(`ok   all ${seen.size} links of the report answer, each page link at the page it names`);
  } finally {
    if (browser) await browser.close();
    program.kill('SIGTERM');
    const code = await waitForExit(program, 15000).catch(() => { program.kill('SIGKILL'); return 'killed'; });
    fs.rmSync(root, { recursive: true, force: true });
    assert.equal(code, 1, `the window ends with 1 for a book that lacks a file (got ${code})`);
    assert.match(stdout, /^missing: images\/none\.png /m, 'the findings go to the terminal as well');
  }
  console.log('ok   the program ends with 1 and printed its findings');
}

main().then(() => console.log('4 passed, 0 failed'), (error) => {
  console.error(error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

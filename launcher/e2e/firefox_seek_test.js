#!/usr/bin/env node
// Debian's Firefox ESR, headless and driven over WebDriver BiDi, seeks far into a long
// audio file (over 30 MB, made for the test) served by the running autorun program.
// Usage: node firefox_seek_test.js <path of the built autorun> <sample book folder>
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { freePort, waitForOutput, waitForExit } = require('./autorun_process');
const { addLongAudio, seekFarInPage, checkSeek } = require('./long_audio');

const [autorun, sampleBook] = process.argv.slice(2).map((p) => path.resolve(p));

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'autorun-firefox-'));
  const book = path.join(root, 'book');
  fs.cpSync(sampleBook, book, { recursive: true });
  fs.copyFileSync(autorun, path.join(book, 'autorun'));
  fs.chmodSync(path.join(book, 'autorun'), 0o755);
  addLongAudio(book);
  const port = await freePort();
  fs.writeFileSync(path.join(book, 'run.txt'), `server_port:${port}\r\n`);

  const env = { ...process.env, BROWSER: '/bin/true' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const program = spawn(path.join(book, 'autorun'), [], { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  program.stderr.on('data', (chunk) => { stderr += chunk; });
  let browser;
  try {
    await waitForOutput(program, 'ver 2.0.3\n', 20000);
    browser = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: '/usr/bin/firefox-esr',
      headless: true,
      userDataDir: path.join(root, 'profile'),
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
    });
    const page = await browser.newPage();
    const failures = [];
    page.on('requestfailed', (r) => failures.push(`${r.url()} ${r.failure()?.errorText}`));
    page.on('pageerror', (e) => failures.push(`script error: ${e.message}`));
    await page.goto(`http://127.0.0.1:${port}/long.html`, { waitUntil: 'load' });
    checkSeek(assert, await page.evaluate(seekFarInPage));
    await page.close();
    // A seek may cancel the audio's request in flight and ask again from the new point.
    assert.deepEqual(failures.filter((f) => !f.includes('/audio/long.mp3')), []);
    console.log('firefox sought far into the long audio');
  } finally {
    if (browser) await browser.close();
    program.kill('SIGTERM');
    const code = await waitForExit(program, 15000).catch((e) => { program.kill('SIGKILL'); throw e; });
    fs.rmSync(root, { recursive: true, force: true });
    assert.equal(code, 0, `autorun ended with ${code}: ${stderr}`);
  }
}

main().then(() => console.log('1 passed, 0 failed'), (error) => {
  console.error(error);
  console.log('0 passed, 1 failed');
  process.exitCode = 1;
});

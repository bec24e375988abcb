#!/usr/bin/env node
// Debian's Firefox ESR, headless and driven over WebDriver BiDi, seeks far into a long
// audio file (over 30 MB, made for the test) served by the running autorun program.
// Usage: node firefox_seek_test.js <path of the built autorun> <sample book folder>
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { startBook } = require('./autorun_process');
const { seekFarInPage, checkSeek } = require('./long_audio');

const [autorun, sampleBook] = process.argv.slice(2).map((p) => path.resolve(p));

async function main() {
  const { root, port, stop } = await startBook(autorun, sampleBook, 'autorun-firefox-');
  let browser;
  try {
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
    const { code, stderr } = await stop();
    assert.equal(code, 0, `autorun ended with ${code}: ${stderr}`);
  }
}

main().then(() => console.log('1 passed, 0 failed'), (error) => {
  console.error(error);
  console.log('0 passed, 1 failed');
  process.exitCode = 1;
});

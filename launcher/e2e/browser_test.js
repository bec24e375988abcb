#!/usr/bin/env node
// Debian's Chromium, headless, reads the sample book from the running autorun program:
// no failed request, pictures decoded, style applied, script run, the link in another
// letter case followed, the PDF served, the audio played and sought to a later second,
// and a long audio file (over 30 MB, made for the test) sought far past what was buffered;
// a rebound name mapped to 127.0.0.1 is refused, 127.0.0.1 and localhost are served.
// Usage: node browser_test.js <path of the built autorun> <sample book folder>
// With AUTORUN_RUNNER set (the Windows program under Wine: the runner is wine64), the
// program is started through it, counted as ready once its port answers, and closed
// by the command in AUTORUN_CLOSE (run with the same runner) instead of a signal.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startBook } = require('./autorun_process');
const { seekFarInPage, checkSeek } = require('./long_audio');

const [autorun, sampleBook] = process.argv.slice(2).map((p) => path.resolve(p));

async function main() {
  const { root, port, stop } = await startBook(autorun, sampleBook, 'autorun-browser-');
  let browser;
  try {
    // A fresh profile folder of its own (the --user-data-dir of the launch).
    browser = await chromium.launchPersistentContext(path.join(root, 'profile'), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--autoplay-policy=no-user-gesture-required',
        // A web page's own name that its DNS answers with 127.0.0.1 (DNS rebinding).
        '--host-resolver-rules=MAP rebound.example 127.0.0.1'],
    });
    const page = await browser.newPage();
    const failures = [];
    // A seek cancels the long audio's request in flight and asks again from the new point.
    page.on('requestfailed', (r) => {
      const error = r.failure()?.errorText;
      if (!(r.url().endsWith('/audio/long.mp3') && error === 'net::ERR_ABORTED')) failures.push(`${r.url()} ${error}`);
    });
    page.on('response', (r) => { if (r.status() >= 400) failures.push(`${r.url()} ${r.status()}`); });
    page.on('pageerror', (e) => failures.push(`script error: ${e.message}`));
    const base = `http://127.0.0.1:${port}/`;

    await page.goto(base + 'ecatalog5.html', { waitUntil: 'load' });
    assert.equal(await page.title(), 'Tarvex 샘플 이북 · Sample e-book');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(253, 248, 238)');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.script), 'ran');
    assert.match(await page.textContent('#script-status'), /스크립트가 실행되었습니다/);

    // The link written in another letter case than the file it names.
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('a[href="Pages/Chapter3.html"]')]);
    assert.equal(await page.title(), 'Chapter 3. Written on another disc');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.script), 'ran');

    await page.goto(base + 'pages/chapter2.html', { waitUntil: 'load' });
    const pictures = await page.evaluate(() => Promise.all([...document.images].map(async (img) => {
      await img.decode();
      return [img.getAttribute('src'), img.naturalWidth, img.naturalHeight];
    })));
    assert.deepEqual(pictures.map(([src]) => src).sort(),
      ['../images/cover.png', '../images/diagram.svg', '../images/photo.jpg', '../images/spinner.gif']);
    for (const [src, width, height] of pictures) assert.ok(width > 0 && height > 0, `${src} not decoded`);

    const audio = await page.evaluate(async () => {
      const chime = document.getElementById('chime');
      const event = (name) => new Promise((resolve, reject) => {
        chime.addEventListener(name, resolve, { once: true });
        chime.addEventListener('error', () => reject(new Error(`media error ${chime.error?.code}`)), { once: true });
      });
      await chime.play();
      const played = chime.currentTime;
      await new Promise((resolve) => setTimeout(resolve, 300));
      const later = chime.currentTime;
      chime.pause();
      const seeked = event('seeked');
      chime.currentTime = 3;
      await seeked;
      return { duration: chime.duration, played, later, afterSeek: chime.currentTime, paused: chime.paused };
    });
    assert.ok(audio.duration > 3.5 && audio.duration < 5, `duration ${audio.duration}`);
    assert.ok(audio.later > audio.played, `audio did not advance: ${JSON.stringify(audio)}`);
    assert.ok(Math.abs(audio.afterSeek - 3) < 0.2, `seek ended at ${audio.afterSeek}`);

    await page.goto(base + 'long.html', { waitUntil: 'load' });
    checkSeek(assert, await page.evaluate(seekFarInPage));

    const pdf = await page.request.get(base + 'docs/guide.pdf');
    assert.equal(pdf.status(), 200);
    assert.equal(pdf.headers()['content-type'], 'application/pdf');
    assert.ok((await pdf.body()).subarray(0, 5).equals(Buffer.from('%PDF-')));

    await page.close();
    assert.deepEqual(failures, []);

    // Through the rebound name the book is refused; by 127.0.0.1 and by localhost it loads.
    const other = await browser.newPage();
    const refused = await other.goto(`http://rebound.example:${port}/ecatalog5.html`);
    assert.equal(refused.status(), 403);
    assert.doesNotMatch(await refused.text(), /샘플/);
    for (const host of ['127.0.0.1', 'localhost']) {
      const loaded = await other.goto(`http://${host}:${port}/ecatalog5.html`, { waitUntil: 'load' });
      assert.equal(loaded.status(), 200, host);
      assert.equal(await other.title(), 'Tarvex 샘플 이북 · Sample e-book', host);
    }
    await other.close();
    console.log('browser read the sample book: pages, style, script, pictures, audio and seek, long audio seek, PDF; refused by a rebound name, loaded by 127.0.0.1 and localhost');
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

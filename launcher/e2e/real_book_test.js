#!/usr/bin/env node
// A real book in Debian's Chromium or Firefox ESR, headless (puppeteer-core: Chromium over
// its DevTools protocol, Firefox over WebDriver BiDi), read from the running autorun program:
// names in capitals under a standards-mode page, a module script importing another,
// WebAssembly compiled by streaming, XML through responseXML, a seek far into a long video,
// a second visit kept by the browser, and pdf.js rendering a PDF's first page.
// Every check runs and is reported on its own line; the test fails when any of them does.
// Usage: node real_book_test.js <path of the built autorun> <chromium|firefox>
// With REAL_BOOK_SERVER=nginx the same book is served by nginx (/usr/sbin/nginx) instead:
// a reference server that passes every check, which shows the checks themselves are right.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { freePort, waitForPort, waitForExit, startProgram, within } = require('./autorun_process');
const { makeRealBook, kStartPage, kLogo, kBackground, kPdfSquare, kVideoSeconds } = require('./real_book');

const [autorunArgument, browserName] = process.argv.slice(2);
const kSeekTarget = 240;
const kCheckMs = 35000;  // seven checks at most this long, with set-up, stay within the CTest TIMEOUT
const kWaitMs = 20000;

const kBrowsers = {
  chromium: {
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  },
  firefox: { browser: 'firefox', protocol: 'webDriverBiDi', executablePath: '/usr/bin/firefox-esr' },
};

// nginx on a free loopback port serving `book`, its configuration and logs in `root`.
async function startNginx(root, book) {
  const port = await freePort();
  fs.chmodSync(root, 0o755);  // its workers run as an unprivileged user when started by root
  const conf = path.join(root, 'nginx.conf');
  fs.writeFileSync(conf, `daemon off;
pid ${root}/nginx.pid;
error_log ${root}/nginx-error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  types { text/javascript mjs; }
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path ${root}/body; proxy_temp_path ${root}/proxy; fastcgi_temp_path ${root}/fastcgi;
  uwsgi_temp_path ${root}/uwsgi; scgi_temp_path ${root}/scgi;
  server { listen 127.0.0.1:${port}; root ${book}; }
}
`);
  const nginx = spawn('/usr/sbin/nginx', ['-c', conf, '-p', root], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  nginx.stderr.on('data', (chunk) => { stderr += chunk; });
  const stop = async () => {
    nginx.kill('SIGTERM');
    const code = await waitForExit(nginx, 15000).catch((e) => { nginx.kill('SIGKILL'); throw e; });
    fs.rmSync(root, { recursive: true, force: true });
    return { code, stderr };
  };
  await waitForPort(nginx, port, 10000).catch(async (error) => { await stop().catch(() => {}); throw error; });
  return { port, stop };
}

// The standards-mode page's style sheet, script, picture and font, all named in capitals.
async function checkCapitals(page) {
  const seen = await page.evaluate(async () => {
    const logo = document.getElementById('logo');
    await logo.decode().catch(() => {});
    await document.fonts.ready;
    const font = [...document.fonts].find((face) => face.family.replace(/"/g, '') === 'BookFont');
    return {
      mode: document.compatMode,
      background: getComputedStyle(document.body).backgroundColor,
      script: document.documentElement.dataset.script,
      logo: [logo.naturalWidth, logo.naturalHeight],
      font: font ? font.status : 'no @font-face (style sheet not applied)',
    };
  });
  assert.deepEqual(seen, { mode: 'CSS1Compat', background: kBackground, script: 'ran',
    logo: [kLogo.width, kLogo.height], font: 'loaded' });
}

async function checkModule(page) {
  assert.equal(await page.evaluate(() => document.documentElement.dataset.module), 'imported 42');
}

async function bookFormats(page) {
  return page.evaluate(() => window.bookFormats);
}

async function checkWasm(page) {
  assert.equal((await bookFormats(page)).wasm, 5);
}

async function checkXml(page) {
  assert.equal((await bookFormats(page)).xml, 'Tarvex');
}

// Runs in the page: seeks the video to `target`, far past what preload="metadata" buffered.
async function seekVideo(target, ms) {
  const film = document.getElementById('film');
  const event = (name) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} within ${ms} ms (currentTime ${film.currentTime})`)), ms);
    film.addEventListener(name, () => { clearTimeout(timer); resolve(); }, { once: true });
    film.addEventListener('error', () => reject(new Error(`media error ${film.error && film.error.code}`)), { once: true });
  });
  if (film.readyState < 1) await event('loadedmetadata');
  const ends = (ranges) => (ranges.length ? ranges.end(ranges.length - 1) : 0);
  const buffered = ends(film.buffered);
  const seeked = event('seeked');
  film.currentTime = target;
  await seeked;
  return { duration: film.duration, buffered, seekable: ends(film.seekable), landed: film.currentTime };
}

async function checkVideoSeek(page, base) {
  await page.goto(base + 'video.html', { waitUntil: 'load', timeout: kWaitMs });
  const seen = await page.evaluate(seekVideo, kSeekTarget, kWaitMs);
  const text = JSON.stringify(seen);
  assert.ok(Math.abs(seen.duration - kVideoSeconds) < 1, `duration: ${text}`);
  assert.ok(seen.buffered < kSeekTarget, `the target was already buffered: ${text}`);
  assert.ok(seen.seekable >= kSeekTarget, `the target is not seekable: ${text}`);
  assert.ok(Math.abs(seen.landed - kSeekTarget) < 1, `the seek landed elsewhere: ${text}`);
  return `${seen.buffered.toFixed(1)} s buffered before, landed at ${seen.landed.toFixed(1)} s`;
}

async function checkPdf(page, base) {
  await page.goto(base + 'pdf.html', { waitUntil: 'load', timeout: kWaitMs });
  await page.waitForFunction(() => window.pdfResult !== undefined, { timeout: kWaitMs });
  const result = await page.evaluate(() => window.pdfResult);
  assert.deepEqual(result, { pages: 1, width: 200, height: 200 });
  const pixels = await page.evaluate(() => {
    const context = document.getElementById('page').getContext('2d');
    return [[100, 100], [10, 10]].map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]);
  });
  const [inside, outside] = pixels;
  assert.ok(inside.every((value, i) => Math.abs(value - kPdfSquare[i]) <= 3), `the square is not drawn: ${pixels}`);
  assert.deepEqual(outside, [255, 255, 255], `the page around it is not white: ${pixels}`);
}

// Sub-resources (not the page itself) that reached the server and came back as a full 200.
function fullDownloads(responses, base) {
  return responses.filter((r) => r.url !== base + kStartPage && r.status === 200 && !r.fromCache);
}

// The page visited again after another: its sub-resources come from the browser's cache or
// as 304, none downloaded in full again. The first visit's full downloads show the count works.
function checkRevisit(firstVisit) {
  return async (page, base, responses) => {
    responses.length = 0;
    await page.goto(base + kStartPage, { waitUntil: 'load', timeout: kWaitMs });
    await bookFormats(page);
    const again = fullDownloads(responses, base);
    const first = fullDownloads(firstVisit, base);
    assert.ok(first.length >= 5, `first visit: ${first.length} full downloads seen`);
    assert.deepEqual(again.map((r) => r.url.slice(base.length)), [],
      `of ${first.length} sub-resources, downloaded again in full`);
    // The page still has what it kept (a picture and a classic script work whatever their type).
    const used = await page.evaluate(() => [document.documentElement.dataset.script, document.getElementById('logo').naturalWidth]);
    assert.deepEqual(used, ['ran', kLogo.width], 'the second visit\'s script and picture');
    const kept = responses.filter((r) => r.url !== base + kStartPage);
    const fromCache = kept.filter((r) => r.fromCache).length;
    const notModified = kept.filter((r) => r.status === 304).length;
    return `${first.length} full downloads first; again: ${fromCache} from the cache, ${notModified} answered 304`;
  };
}

async function runChecks(page, base, responses, problems) {
  const start = await page.goto(base + kStartPage, { waitUntil: 'load', timeout: kWaitMs });
  assert.equal(start.status(), 200, 'the book\'s first page');
  const firstVisit = [...responses];
  const checks = [
    ['style sheet, script, picture and font named in capitals', checkCapitals],
    ['module script importing another', checkModule],
    ['WebAssembly compiled by streaming', checkWasm],
    ['XML through responseXML', checkXml],
    [`video sought to ${kSeekTarget} s of ${kVideoSeconds} s`, checkVideoSeek],
    ['second visit kept by the browser', checkRevisit(firstVisit)],
    ['pdf.js renders page 1', checkPdf],
  ];
  let failed = 0;
  for (const [name, check] of checks) {
    problems.length = 0;
    try {
      const note = await within(kCheckMs, name, check(page, base, responses));
      console.log(`ok    ${name}${note ? ` (${note})` : ''}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  ${name}: ${error.message}${problems.length ? `\n      browser said: ${problems.join('\n      ')}` : ''}`);
    }
  }
  return { passed: checks.length - failed, failed };
}

async function main() {
  const settings = kBrowsers[browserName];
  assert.ok(settings, `browser "${browserName}": chromium or firefox`);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `real-book-${browserName}-`));
  const book = path.join(root, 'book');
  try {
    fs.mkdirSync(book);
    makeRealBook(book);
  } catch (error) {
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }
  const nginx = process.env.REAL_BOOK_SERVER === 'nginx';
  const { port, stop } = nginx ? await startNginx(root, book) : await startProgram(path.resolve(autorunArgument), root, book);
  let browser;
  try {
    browser = await puppeteer.launch({ ...settings, headless: true, userDataDir: path.join(root, 'profile') });
    const page = await browser.newPage();
    const responses = [];
    const problems = [];
    page.on('response', (r) => responses.push({ url: r.url(), status: r.status(), fromCache: r.fromCache() }));
    page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    const { passed, failed } = await runChecks(page, `http://127.0.0.1:${port}/`, responses, problems);
    console.log(`${browserName} read the real book from ${nginx ? 'nginx' : 'autorun'}: ${passed} passed, ${failed} failed`);
    return failed;
  } finally {
    if (browser) await browser.close();
    const { code, stderr } = await stop();
    assert.equal(code, 0, `the server ended with ${code}: ${stderr}`);
  }
}

main().then((failed) => { process.exitCode = failed ? 1 : 0; }, (error) => {
  console.error(error);
  process.exitCode = 1;
});

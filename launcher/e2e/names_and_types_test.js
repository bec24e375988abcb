#!/usr/bin/env node
// A small book made at test time, read from the running autorun program in Debian's Chromium
// (playwright-core) or Firefox ESR (puppeteer-core over WebDriver BiDi), headless: a Korean
// UTF-8 text without a byte-order mark shown as the text it is, an installer, an archive and
// an Android package downloaded rather than shown, a compressed SVG picture shown, a name
// stored decomposed (as a Mac writes it) linked composed and the other way round, names
// with "=" and an escaped "?", and a start document named with "=".
// Every check runs and is reported on its own line; the test fails when any of them does.
// Usage: node names_and_types_test.js <path of the built autorun> <chromium|firefox>
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { startProgram, within } = require('./autorun_process');

const [autorunArgument, browserName] = process.argv.slice(2);
const kCheckMs = 30000;
const kWaitMs = 20000;

const nfc = (text) => text.normalize('NFC');
const nfd = (text) => text.normalize('NFD');

const kStart = nfc('x=한.html');
const kSavedQuery = nfc('list.php?page=2&q=한.html');  // a mirror's name for a page with a query
const kLinks = 'links.html';  // every other check starts here, so each shows its own fault
const kReadme = nfc('설치 방법\r\n1. <CD 드라이브>에 디스크를 넣고 <Enter>를 누르세요.\r\n<b>굵게</b> 쓰지 않습니다.\r\n');
const kStoredDecomposed = nfd('맥에서.html');  // linked composed
const kStoredComposed = nfc('윈도에서.html');  // linked decomposed
const kPicture = { width: 30, height: 20 };
const kDownloads = {
  'setup.exe': Buffer.concat([Buffer.from('MZ\x90\x00', 'latin1'), Buffer.alloc(300, 0x90)]),
  'examples.7z': Buffer.concat([Buffer.from([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]), Buffer.alloc(200, 1)]),
  'reader.apk': Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), Buffer.alloc(200, 2)]),
};

// Each link percent-encodes the bytes of the name as written, in the form given ("=" and
// "&" as they are, "?" escaped).
const href = (name) => encodeURIComponent(name).replace(/%3D/g, '=').replace(/%26/g, '&');

function page(title, body = '') {
  return `<!DOCTYPE html>\n<html lang="ko"><head><meta charset="utf-8"><title>${title}</title></head>`
    + `<body>${body}</body></html>\n`;
}

function makeBook(book) {
  const links = [
    `<a id="readme" href="readme.txt">readme</a>`,
    ...Object.keys(kDownloads).map((name) => `<a id="${name.replace('.', '-')}" href="${name}">${name}</a>`),
    `<a id="composed" href="${href(nfc(kStoredDecomposed))}">composed link</a>`,
    `<a id="decomposed" href="${href(nfd(kStoredComposed))}">decomposed link</a>`,
    `<a id="query-name" href="${href(kSavedQuery)}">saved query</a>`,
    `<a id="equals-name" href="a=b%20c.html">equals</a>`,
    `<img id="picture" src="art/figure.svgz" alt="figure">`,
  ];
  const files = {
    [kStart]: page('start'),
    [kLinks]: page('links', links.join('\n')),
    'readme.txt': kReadme,
    [kStoredDecomposed]: page('stored decomposed'),
    [kStoredComposed]: page('stored composed'),
    [kSavedQuery]: page('saved query page'),
    'a=b c.html': page('equals page'),
    'art/figure.svgz': zlib.gzipSync(`<svg xmlns="http://www.w3.org/2000/svg" width="${kPicture.width}" `
      + `height="${kPicture.height}"><rect width="30" height="20" fill="#c33"/></svg>`),
    ...kDownloads,
  };
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(book, name)), { recursive: true });
    fs.writeFileSync(path.join(book, name), bytes);
  }
  // The names on disk are the forms written, not the system's: the test means them.
  const stored = fs.readdirSync(book);
  assert.ok(stored.includes(kStoredDecomposed) && stored.includes(kStoredComposed), 'the file system kept both forms');
}

function waitForFile(file, bytes, ms) {
  const deadline = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const look = () => {
      if (fs.existsSync(file) && fs.statSync(file).size === bytes.length) return resolve(fs.readFileSync(file));
      if (Date.now() > deadline) return reject(new Error(`${path.basename(file)} not downloaded within ${ms} ms`));
      setTimeout(look, 100);
    };
    look();
  });
}

// The same few steps in each browser: go to a page, run a function in it, follow a link;
// and in a tab of its own, open a page and follow its link that downloads, returning the
// name and bytes the browser saved and the title the tab shows afterwards.
// The steps both drivers' pages take alike.
function pageSteps(tab) {
  return {
    goto: async (url) => (await tab.goto(url, { waitUntil: 'load', timeout: kWaitMs })).status(),
    evaluate: (fn, ...args) => tab.evaluate(fn, ...args),
    follow: (selector) => Promise.all([tab.waitForNavigation({ waitUntil: 'load', timeout: kWaitMs }), tab.click(selector)]),
  };
}

async function inOwnTab(newTab, url, use) {
  const tab = await newTab();
  try {
    await tab.goto(url, { waitUntil: 'load', timeout: kWaitMs });
    return await use(tab);
  } finally {
    await tab.close();
  }
}

async function openChromium(root) {
  const { chromium } = require('playwright-core');
  const context = await chromium.launchPersistentContext(path.join(root, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const tab = await context.newPage();
  return {
    ...pageSteps(tab),
    download: (url, selector) => inOwnTab(() => context.newPage(), url, async (other) => {
      const [download] = await Promise.all([other.waitForEvent('download', { timeout: kWaitMs }), other.click(selector)]);
      assert.equal(await download.failure(), null, 'the download failed');
      return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()),
        title: await other.evaluate(() => document.title) };
    }),
    close: () => context.close(),
  };
}

async function openFirefox(root) {
  const puppeteer = require('puppeteer-core');
  const downloads = path.join(root, 'downloads');
  fs.mkdirSync(downloads);
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(root, 'profile'),
    extraPrefsFirefox: {
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.safebrowsing.downloads.enabled': false,
    },
  });
  const tab = await browser.newPage();
  return {
    ...pageSteps(tab),
    // Firefox saves a download into the folder its profile names: the file appearing there,
    // whole, is the browser's download. (A tab that started a download here navigates no
    // more under the driver, hence the tab of its own.)
    download: (url, selector) => inOwnTab(() => browser.newPage(), url, async (other) => {
      const name = await other.$eval(selector, (a) => a.getAttribute('href'));
      await other.click(selector);
      const bytes = await waitForFile(path.join(downloads, name), kDownloads[name], kWaitMs);
      return { name, bytes, title: await other.evaluate(() => document.title) };
    }),
    close: () => browser.close(),
  };
}

async function checkStart(tab, base) {
  assert.equal(await tab.goto(base + encodeURI(kStart)), 200, 'the start document');
  assert.equal(await tab.evaluate(() => document.title), 'start');
}

async function checkReadme(tab, base) {
  await tab.goto(base + kLinks);
  await tab.follow('#readme');
  const seen = await tab.evaluate(() => ({
    type: document.contentType,
    charset: document.characterSet,
    elements: document.body.querySelectorAll('*').length,
    text: document.body.innerText,
  }));
  assert.equal(seen.type, 'text/plain');
  assert.equal(seen.charset, 'UTF-8');
  assert.equal(seen.elements <= 1, true, `the text became ${seen.elements} elements`);  // Chromium wraps it in one <pre>
  assert.equal(seen.text.replace(/\r/g, '').trim(), kReadme.replace(/\r/g, '').trim());
}

async function checkDownloads(tab, base) {
  const saved = [];
  for (const [name, bytes] of Object.entries(kDownloads)) {
    const download = await tab.download(base + kLinks, `#${name.replace('.', '-')}`);
    assert.equal(download.name, name);
    assert.ok(download.bytes.equals(bytes), `${name}: the saved bytes differ`);
    // Still on the page that links it: nothing was rendered in its place.
    assert.equal(download.title, 'links', `${name} replaced the page`);
    saved.push(name);
  }
  return saved.join(', ');
}

async function checkPicture(tab, base) {
  await tab.goto(base + kLinks);
  const size = await tab.evaluate(async () => {
    const picture = document.getElementById('picture');
    await picture.decode().catch(() => {});
    return { width: picture.naturalWidth, height: picture.naturalHeight };
  });
  assert.deepEqual(size, kPicture);
}

function checkLink(selector, title) {
  return async (tab, base) => {
    await tab.goto(base + kLinks);
    await tab.follow(selector);
    assert.equal(await tab.evaluate(() => document.title), title);
  };
}

async function runChecks(tab, base) {
  const checks = [
    ['start document named x=한.html', checkStart],
    ['Korean UTF-8 readme.txt without BOM shown as text', checkReadme],
    ['.exe, .7z and .apk downloaded, not shown', checkDownloads],
    ['.svgz shown as a picture', checkPicture],
    ['composed link to a name stored decomposed', checkLink('#composed', 'stored decomposed')],
    ['decomposed link to a name stored composed', checkLink('#decomposed', 'stored composed')],
    ['saved list.php?page=2&q=한.html', checkLink('#query-name', 'saved query page')],
    ['a=b c.html', checkLink('#equals-name', 'equals page')],
  ];
  let failed = 0;
  for (const [name, check] of checks) {
    try {
      const note = await within(kCheckMs, name, check(tab, base));
      console.log(`ok    ${name}${note ? ` (${note})` : ''}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  ${name}: ${error.message}`);
    }
  }
  return { passed: checks.length - failed, failed };
}

async function main() {
  const open = { chromium: openChromium, firefox: openFirefox }[browserName];
  assert.ok(open, `browser "${browserName}": chromium or firefox`);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `names-types-${browserName}-`));
  const book = path.join(root, 'book');
  try {
    fs.mkdirSync(book);
    makeBook(book);
  } catch (error) {
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }
  const { port, stop } = await startProgram(path.resolve(autorunArgument), root, book, `cont_file:${kStart}\r\n`);
  let tab;
  try {
    tab = await open(root);
    const { passed, failed } = await runChecks(tab, `http://127.0.0.1:${port}/`);
    console.log(`${browserName} read the book of names and types: ${passed} passed, ${failed} failed`);
    return failed;
  } finally {
    if (tab) await tab.close();
    const { code, stderr } = await stop();
    assert.equal(code, 0, `the server ended with ${code}: ${stderr}`);
  }
}

main().then((failed) => { process.exitCode = failed ? 1 : 0; }, (error) => {
  console.error(error);
  process.exitCode = 1;
});

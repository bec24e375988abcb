#!/usr/bin/env node
// Page loads as a reader feels them: Debian's Chromium, headless, loads the same pages of a
// book from each server named, in rounds whose order alternates.
//   cold: a new browser context (empty cache, no open connection) for every page;
//   warm: one context loads the pages once, then the same pages again: the second pass counts.
// A page's time is its navigation's loadEventEnd (the browser's own clock, from the start of
// the navigation to the end of the load event). Every page and sub-request must be answered
// 200 (304 too when warm); anything else is listed as a failure.
// Usage: node pageload.js <rounds> <pages, comma separated> <name=base URL> ...
// Prints one JSON object on standard output.
'use strict';

const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'launcher', 'e2e', 'node_modules', 'playwright-core'));

const [roundsText, pagesText, ...serverArgs] = process.argv.slice(2);
const rounds = Number(roundsText);
const pages = pagesText.split(',');
const servers = serverArgs.map((a) => { const i = a.indexOf('='); return { name: a.slice(0, i), base: a.slice(i + 1) }; });

// What one page load did on the wire, from the browser's resource timing of each request;
// answers the browser took from its own cache are counted apart (they never reach a server).
async function watch(page, warm, record) {
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Network.enable');
  devtools.on('Network.requestServedFromCache', () => { record.fromCache += 1; });
  devtools.on('Network.responseReceived', (event) => { if (event.response.fromDiskCache) record.fromCache += 1; });
  page.on('response', (response) => {
    const status = response.status();
    if (!(status === 200 || (warm && status === 304))) record.failures.push(`${response.url()} ${status}`);
  });
  page.on('requestfinished', (request) => {
    const t = request.timing();
    record.requests += 1;
    // connectStart is -1 when the request went on a connection already open.
    if (t.connectStart >= 0) record.connections += 1;
    if (t.responseStart >= 0 && t.requestStart >= 0) {
      record.ttfb.push({ url: request.url(), ms: t.responseStart - t.requestStart, start: t.startTime,
        queued: t.requestStart, end: t.responseEnd });
    }
  });
  page.on('requestfailed', (request) => record.failures.push(`${request.url()} ${request.failure()?.errorText}`));
}

async function load(page, url) {
  const response = await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0);
  const ms = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
  return { ms, status: response ? response.status() : 0 };
}

function newRecord() {
  return { ms: 0, requests: 0, fromCache: 0, connections: 0, failures: [], ttfb: [] };
}

async function coldPass(browser, base, which = pages) {
  const record = newRecord();
  for (const p of which) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await watch(page, false, record);
    const { ms } = await load(page, base + p);
    record.ms += ms;
    await context.close();
  }
  return record;
}

async function warmPass(browser, base) {
  const context = await browser.newContext();
  const page = await context.newPage();
  for (const p of pages) await load(page, base + p);
  const record = newRecord();
  await watch(page, true, record);
  for (const p of pages) record.ms += (await load(page, base + p)).ms;
  await context.close();
  return record;
}

async function main() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const out = { pages, rounds: [] };
  try {
    // One unmeasured page each, so that the browser's own start-up costs fall on no one.
    for (const s of servers) await coldPass(browser, s.base, pages.slice(0, 1));
    for (let r = 0; r < rounds; r += 1) {
      const order = r % 2 === 0 ? servers : [...servers].reverse();
      const round = {};
      for (const s of order) round[s.name] = { cold: await coldPass(browser, s.base), warm: await warmPass(browser, s.base) };
      out.rounds.push(round);
      const sums = servers.map((s) => `${s.name} ${round[s.name].cold.ms.toFixed(0)}/${round[s.name].warm.ms.toFixed(0)} ms`);
      console.error(`  page loads: round ${r + 1} of ${rounds} (cold/warm): ${sums.join(', ')}`);
    }
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((error) => { console.error(error); process.exitCode = 1; });

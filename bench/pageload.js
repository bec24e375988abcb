#!/usr/bin/env node
// Page loads as a reader feels them: Debian's Chromium, headless, loads the same pages of a
// book from each server named, each page from every server back to back, in alternating order.
//   cold: a new browser context (empty cache, no open connection) for every page;
//   warm: one context per server loads the pages once, then the same pages again: those count.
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
  return { ms: 0, loads: [], requests: 0, fromCache: 0, connections: 0, failures: [], ttfb: [] };
}

// Each page's time in the order of the pages, so that the same page from each server can be
// compared pair by pair.
function addLoad(record, ms) {
  record.ms += ms;
  record.loads.push(ms);
}

// The servers in the order of the i-th turn: alternating, so that neither always goes first.
function turn(i) {
  return i % 2 === 0 ? servers : [...servers].reverse();
}

// Each page from every server back to back, so that a burst of load on a shared machine falls on
// all of them alike; a new context (empty cache, no open connection) for every load.
async function coldRound(browser, r, which = pages) {
  const records = Object.fromEntries(servers.map((s) => [s.name, newRecord()]));
  for (const [i, p] of which.entries()) {
    for (const s of turn(r + i)) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await watch(page, false, records[s.name]);
      addLoad(records[s.name], (await load(page, s.base + p)).ms);
      await context.close();
    }
  }
  return records;
}

// One context per server loads every page once; then each page again from every server back to
// back: the second loads count. The contexts are made in alternating order too, so that neither
// server's pages always live in the older browser process.
async function warmRound(browser, r) {
  const tabs = {};
  for (const s of turn(r)) {
    const context = await browser.newContext();
    tabs[s.name] = { context, page: await context.newPage(), record: newRecord() };
    for (const p of pages) await load(tabs[s.name].page, s.base + p);
    await watch(tabs[s.name].page, true, tabs[s.name].record);
  }
  for (const [i, p] of pages.entries()) {
    for (const s of turn(r + i)) addLoad(tabs[s.name].record, (await load(tabs[s.name].page, s.base + p)).ms);
  }
  for (const s of servers) await tabs[s.name].context.close();
  return Object.fromEntries(servers.map((s) => [s.name, tabs[s.name].record]));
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
    await coldRound(browser, 0, pages.slice(0, 1));
    for (let r = 0; r < rounds; r += 1) {
      const cold = await coldRound(browser, r);
      const warm = await warmRound(browser, r);
      const round = Object.fromEntries(servers.map((s) => [s.name, { cold: cold[s.name], warm: warm[s.name] }]));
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

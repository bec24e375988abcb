#!/usr/bin/env node
// A reader's walk through a book, started as a browser: Debian's Chromium, headless, opens the
// URL given, then follows the page's "next" link (rel=next) page after page, in one browser
// context, pausing on each page as a reader would. It can stand as the BROWSER command, so that
// the program starts it as it starts a browser.
//   WALK_OUT    file the figures are written to, as one JSON object (required)
//   WALK_PAGES  pages in all, the first included (12)
//   WALK_PAUSE  milliseconds on each page (2000)
// A page's time is its navigation's loadEventEnd (the browser's clock, from the start of the
// navigation to the end of the load event). The start document's paint is given in wall-clock
// milliseconds (first contentful paint), with the moment this process started, so that the
// caller can measure from the moment it started the server.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'launcher', 'e2e', 'node_modules', 'playwright-core'));

const startedAt = Date.now();
const url = process.argv[2];
const out = process.env.WALK_OUT;
const pages = Number(process.env.WALK_PAGES || 12);
const pause = Number(process.env.WALK_PAUSE || 2000);

async function load(page, target) {
  const response = await page.goto(target, { waitUntil: 'load' });
  await page.waitForFunction(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0);
  return page.evaluate(() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const next = document.querySelector('link[rel="next"]');
    return {
      ms: performance.getEntriesByType('navigation')[0].loadEventEnd,
      paintedAt: paint ? performance.timeOrigin + paint.startTime : null,
      next: next ? next.href : null,
    };
  }).then((r) => ({ ...r, status: response ? response.status() : 0 }));
}

async function main() {
  const result = { url, startedAt, loads: [], pages: [], requests: 0, failures: [] };
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    result.launchedAt = Date.now();
    const context = await browser.newContext();
    const page = await context.newPage();
    page.on('requestfinished', () => { result.requests += 1; });
    page.on('response', (r) => { if (r.status() !== 200) result.failures.push(`${r.url()} ${r.status()}`); });
    page.on('requestfailed', (r) => result.failures.push(`${r.url()} ${r.failure()?.errorText}`));
    let target = url;
    for (let i = 0; i < pages && target; i += 1) {
      const r = await load(page, target);
      if (i === 0) result.paintedAt = r.paintedAt;
      if (r.status !== 200) result.failures.push(`${target} ${r.status}`);
      result.loads.push(r.ms);
      result.pages.push(target);
      target = r.next;
      if (i + 1 < pages) await page.waitForTimeout(pause);
    }
    await context.close();
  } catch (error) {
    result.failures.push(String(error));
  } finally {
    await browser.close();
  }
  fs.writeFileSync(out, JSON.stringify(result));
}

main().catch((error) => { console.error(error); process.exitCode = 1; });

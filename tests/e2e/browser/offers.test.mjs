// Files the PC offers, in a real browser against a running program that
// offers nothing at first:
//   BW_BASE_URL       http://ADDRESS or https://ADDRESS of the running program
//   BW_OFFERED_FILE   the file the program is asked to offer
//   BW_OFFER_SIGNAL   a file this test writes when the file is to be offered (again);
//                     the runner then types its path into the program's terminal
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { launchChromium } from './browser.mjs';

const base = (process.env.BW_BASE_URL || '').replace(/\/$/, '');
const offered = process.env.BW_OFFERED_FILE || '';
const signal = process.env.BW_OFFER_SIGNAL || '';
const SIZES = [[390, 844], [1280, 800]];
const THEMES = ['light', 'dark'];

let browser;
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

async function open({ scripts = true, width = 390, height = 844, theme = 'light' } = {}) {
  const ctx = await browser.newContext({ viewport: { width, height }, javaScriptEnabled: scripts,
    ignoreHTTPSErrors: true, serviceWorkers: 'block', acceptDownloads: true });
  ctx.setDefaultTimeout(30_000);
  await ctx.addCookies([{ name: 'theme', value: theme, url: base + '/' }]);
  const page = await ctx.newPage();
  return { ctx, page };
}

async function goto(page, url) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await page.goto(url);
    } catch (error) {
      if (attempt >= 5 || !String(error).includes('ERR_NETWORK_CHANGED')) throw error;
      await new Promise((done) => setTimeout(done, 500));
    }
  }
}

async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  const saved = await download.path();
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(saved) };
}

describe(`the offered files at ${base}`, { concurrency: 1 }, () => {
  before(async () => {
    assert.ok(base && offered && signal, 'set BW_BASE_URL, BW_OFFERED_FILE and BW_OFFER_SIGNAL');
    browser = await launchChromium(chromium);
  });
  after(async () => { await browser?.close(); });

  it('the open index shows the file once it is offered, and its download lands whole', async () => {
    const { ctx, page } = await open();
    await goto(page, base + '/');
    assert.equal(await page.locator('text=From the PC').count(), 0, 'nothing offered: no list');
    fs.writeFileSync(signal, 'offer');
    // The page learns of the first offer by itself, without a reload.
    const card = page.locator('#offers');
    await card.waitFor({ state: 'visible', timeout: 15_000 });
    await assert.doesNotReject(card.getByText(path.basename(offered)).waitFor());
    const { name, bytes } = await downloaded(page, () => card.getByRole('link', { name: 'Download' }).click());
    assert.equal(name, path.basename(offered));
    assert.equal(sha256(bytes), sha256(fs.readFileSync(offered)));
    await ctx.close();
  });

  it('the list is drawn at phone and desktop sizes in both themes, inside the page', async () => {
    for (const theme of THEMES) {
      for (const [width, height] of SIZES) {
        const { ctx, page } = await open({ width, height, theme });
        await goto(page, base + '/');
        const card = page.locator('#offers');
        await card.waitFor({ state: 'visible' });
        const box = await card.boundingBox();
        assert.ok(box.x >= 0 && box.x + box.width <= width, `${theme} ${width}: the card fits the width`);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        assert.equal(overflow, false, `${theme} ${width}: nothing wider than the window`);
        await ctx.close();
      }
    }
  });

  it('the open index follows a new offer within a few seconds', async () => {
    const { ctx, page } = await open({ width: 1280, height: 800, theme: 'dark' });
    await goto(page, base + '/');
    const items = page.locator('#offers li');
    assert.equal(await items.count(), 1);
    fs.writeFileSync(signal, 'offer again');
    await items.nth(1).waitFor({ timeout: 15_000 });
    assert.equal(await items.count(), 2);
    await ctx.close();
  });

  it('without script a link leads to the plain list, whose link downloads the file', async () => {
    const { ctx, page } = await open({ scripts: false });
    await goto(page, base + '/');
    await page.getByRole('link', { name: 'The files from the PC on a page of their own' }).click();
    await page.waitForURL(base + '/files');
    await assert.doesNotReject(page.getByText(path.basename(offered)).first().waitFor());
    const { name, bytes } = await downloaded(page, () => page.getByRole('link', { name: 'Download' }).first().click());
    assert.equal(name, path.basename(offered));
    assert.equal(sha256(bytes), sha256(fs.readFileSync(offered)));
    await ctx.close();
  });

  it('the open index drops the card once every offer is taken back', async () => {
    const { ctx, page } = await open();
    await goto(page, base + '/');
    const items = page.locator('#offers li');
    assert.equal(await items.count(), 2);
    fs.writeFileSync(signal, 'back 1');
    await page.waitForFunction(() => document.querySelectorAll('#offers li').length === 1, null, { timeout: 15_000 });
    fs.writeFileSync(signal, 'back 2');
    await page.locator('#offers').waitFor({ state: 'detached', timeout: 15_000 });
    await ctx.close();
  });
});

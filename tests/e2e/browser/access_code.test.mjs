// The access code in a real browser, against a program started with --code.
//   BW_BASE_URL      http://ADDRESS or https://ADDRESS of the running program
//   BW_ACCESS_CODE   the code its screen shows
//   BW_DOWNLOAD_DIR  the folder the program stores uploads in
//   BW_OUT_DIR       where screenshots go (default tests/e2e/out/browser)
// The last test stops the program through "/quit", with a token.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { launchChromium } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const base = (process.env.BW_BASE_URL || '').replace(/\/$/, '');
const code = process.env.BW_ACCESS_CODE || '';
const downloads = process.env.BW_DOWNLOAD_DIR || '';
const outDir = process.env.BW_OUT_DIR || path.join(here, '..', 'out', 'browser');
const scheme = new URL(base || 'http://x').protocol.replace(':', '');
const wrongCode = String((Number(code) + 1) % 1000000).padStart(6, '0');

let browser;
const opened = [];

async function navigate(page, url, options, goto) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await goto(url, options);
    } catch (error) {
      if (attempt >= 5 || !String(error).includes('ERR_NETWORK_CHANGED')) throw error;
      await new Promise((done) => setTimeout(done, 500));
    }
  }
}

// A fresh visitor: no token yet. Every answer is recorded.
async function open({ scripts = true, theme = 'light', width = 390, height = 844 } = {}) {
  const ctx = await browser.newContext({
    viewport: { width, height }, javaScriptEnabled: scripts, ignoreHTTPSErrors: true, serviceWorkers: 'block',
  });
  ctx.setDefaultTimeout(30_000);
  await ctx.addCookies([{ name: 'theme', value: theme, url: base + '/' }]);
  const page = await ctx.newPage();
  const goto = page.goto.bind(page);
  page.goto = (url, options) => navigate(page, url, options, goto);
  const answers = [];
  page.on('response', (r) => answers.push([new URL(r.url()).pathname, r.status()]));
  opened.push(ctx);
  return { ctx, page, answers };
}

async function token(ctx) {
  return (await ctx.cookies(base + '/')).find((c) => c.name === 'bw_access');
}

async function assertLetIn(ctx, page) {
  assert.equal(page.url(), base + '/');
  assert.ok(await page.$('#up'), 'the upload form is shown');
  const cookie = await token(ctx);
  assert.match(cookie?.value ?? '', /^[0-9a-f]{32}$/);
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');
  assert.equal(cookie.secure, scheme === 'https');
  assert.equal(cookie.expires, -1, 'a cookie of the browser session');
}

describe(`the access code at ${base}`, { concurrency: 1 }, () => {
  before(async () => {
    assert.ok(base && /^\d{6}$/.test(code) && downloads, 'set BW_BASE_URL, BW_ACCESS_CODE and BW_DOWNLOAD_DIR');
    browser = await launchChromium(chromium);
    await new Promise((done) => setTimeout(done, 1500));
  });
  afterEach(async () => {
    while (opened.length > 0) await opened.pop().close().catch(() => {});
  });
  after(async () => {
    await browser?.close();
  });

  it('asks for the code in both themes, with every picture the page shows and nothing else', async () => {
    fs.mkdirSync(outDir, { recursive: true });
    for (const theme of ['light', 'dark']) {
      for (const [width, height] of [[390, 844], [1280, 800]]) {
        const { page, answers } = await open({ theme, width, height });
        const answer = await page.goto(base + '/settings', { waitUntil: 'load' });
        assert.equal(answer.status(), 401);
        assert.equal(await page.getAttribute('meta[name="color-scheme"]', 'content'), theme);
        assert.equal(await page.getAttribute('form', 'action'), '/code');
        const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));
        assert.deepEqual(broken, []);
        const pictures = answers.filter(([p]) => p !== '/settings');
        assert.ok(pictures.length >= 3 && pictures.every(([, s]) => s === 200), JSON.stringify(answers));
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth));
        await page.screenshot({ path: path.join(outDir, `${scheme}-${theme}-${width}x${height}-code.png`), fullPage: true });
      }
    }
  });

  it('lets the browser in with the code typed, without script, and the form upload then works', async () => {
    const { ctx, page } = await open({ scripts: false });
    await page.goto(base + '/');
    await page.fill('#code', code);
    await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    await assertLetIn(ctx, page);
    const name = `after the code ${Date.now()}.txt`;
    await page.setInputFiles('#file', { name, mimeType: 'text/plain', buffer: Buffer.from('sent after the code\n') });
    await Promise.all([page.waitForNavigation(), page.click('#send')]);
    assert.equal(fs.readFileSync(path.join(downloads, name), 'utf8'), 'sent after the code\n');
  });

  it('says when the code is wrong, then takes the right one', async () => {
    const { ctx, page } = await open({ theme: 'dark' });
    await page.goto(base + '/');
    await page.fill('#code', wrongCode);
    const [answer] = await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    assert.equal(answer.status(), 401);
    assert.match(await page.textContent('.notice'), /not the code/);
    assert.equal(await token(ctx), undefined);
    await page.fill('#code', code);
    await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    await assertLetIn(ctx, page);
  });

  it('lets in at once through the QR code\'s address, which leaves the address bar, and the token stops the program', async () => {
    const { ctx, page } = await open();
    await page.goto(`${base}/?code=${code}`);
    await assertLetIn(ctx, page);
    const stop = await ctx.request.get(base + '/quit');
    assert.equal(stop.status(), 200);
  });
});

// The site in a real browser, against a running server.
//   BW_BASE_URL      http://ADDRESS or https://ADDRESS of the running program
//   BW_DOWNLOAD_DIR  the folder the program stores uploads in
//   BW_OUT_DIR       where screenshots go (default tests/e2e/out/browser)
//   BW_SHOTS=0       no screenshots
//   BW_ELSEWHERE_URL a page of another web site that sends the program requests
//                    that would change something (its test is skipped without it)
//   BW_OPEN_RECORD   the file in which the program's folder opener notes each opening
// The last test stops the server through "/quit".
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { IMAGES, launchChromium } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const base = (process.env.BW_BASE_URL || '').replace(/\/$/, '');
const downloads = process.env.BW_DOWNLOAD_DIR || '';
const outDir = process.env.BW_OUT_DIR || path.join(here, '..', 'out', 'browser');
const shots = process.env.BW_SHOTS !== '0';
const elsewhere = process.env.BW_ELSEWHERE_URL || '';
const openRecord = process.env.BW_OPEN_RECORD || '';
const PAGES = ['/', '/success', '/settings', '/credits', '/erreur_404', '/erreur_fichier_nul'];
const SIZES = [[390, 844], [1280, 800]];

let browser;
// The name of the file the plain form stored; the script test sends another file under it.
let plainName = '';
const opened = [];
// The folders of the files picked from disk, removed at the end.
const picked = [];

// Chromium inside a fresh namespace may still be noticing its interfaces come
// up and abandon a navigation with ERR_NETWORK_CHANGED; such a navigation is
// tried again, a bounded number of times. Any other failure stands.
async function navigate(page, url, options, goto = page.goto.bind(page)) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await goto(url, options);
    } catch (error) {
      if (attempt >= 5 || !String(error).includes('ERR_NETWORK_CHANGED')) throw error;
      await new Promise((done) => setTimeout(done, 500));
    }
  }
}

// A fresh context that records every request, so a test can tell that
// nothing was fetched from outside the program.
async function open({ scripts = true, width = 390, height = 844, theme = 'light' } = {}) {
  const ctx = await browser.newContext({
    viewport: { width, height },
    javaScriptEnabled: scripts,
    ignoreHTTPSErrors: true,
    serviceWorkers: 'block',
  });
  ctx.setDefaultTimeout(30_000);
  await ctx.addCookies([{ name: 'theme', value: theme, url: base + '/' }]);
  const page = await ctx.newPage();
  const goto = page.goto.bind(page);
  page.goto = (url, options) => navigate(page, url, options, goto);
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith(base + '/')) outside.push(r.url()); });
  opened.push(ctx);
  return { ctx, page, outside };
}

function hash(buffer) {
  return crypto.createHash('sha256').update(buffer).digest('hex');
}

async function imageHashes(ctx) {
  const seen = {};
  for (const name of IMAGES) {
    const answer = await ctx.request.get(`${base}/images/${name}`);
    assert.equal(answer.status(), 200, name);
    assert.equal(answer.headers()['content-type'], 'image/png', name);
    const body = await answer.body();
    assert.equal(body.subarray(1, 4).toString(), 'PNG', name);
    seen[name] = hash(body);
  }
  return seen;
}

async function screenshots(theme) {
  if (!shots) return;
  fs.mkdirSync(outDir, { recursive: true });
  const scheme = new URL(base).protocol.replace(':', '');
  for (const [width, height] of SIZES) {
    const { ctx, page } = await open({ width, height });
    await ctx.addCookies([{ name: 'theme', value: theme, url: base + '/' }]);
    for (const target of PAGES) {
      await page.goto(base + target);
      const name = target.slice(1) || 'index';
      await page.screenshot({ path: path.join(outDir, `${scheme}-${theme}-${width}x${height}-${name}.png`), fullPage: true });
    }
    await ctx.close();
  }
}

// The page's link to the PC, slowed or cut through Chromium's network emulation.
async function network(ctx, page) {
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Network.enable');
  return (conditions = {}) => cdp.send('Network.emulateNetworkConditions',
    { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1, ...conditions });
}

// Every text each file's status line shows, in order, kept in the page.
function watchLines(page) {
  return page.evaluate(() => {
    window.seen = [];
    const queue = document.getElementById('queue');
    new MutationObserver(() => {
      queue.querySelectorAll('.qs').forEach((q, i) => {
        const lines = (window.seen[i] ||= []);
        if (lines[lines.length - 1] !== q.textContent) lines.push(q.textContent);
      });
    }).observe(queue, { subtree: true, childList: true, characterData: true });
  });
}

// A file on disk for the browser to pick by path, so that picking it again
// after a reload gives the page the same name, size and time.
function diskFile(name, size) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-pick-'));
  picked.push(folder);
  const data = crypto.randomBytes(size);
  fs.writeFileSync(path.join(folder, name), data);
  return { path: path.join(folder, name), data };
}

async function shot(page, name) {
  if (!shots) return;
  fs.mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: path.join(outDir, `${new URL(base).protocol.slice(0, -1)}-${name}.png`), fullPage: true });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const savedUploads = (page) => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('bw-upload:')));

function storedBytes(name) {
  return fs.readFileSync(path.join(downloads, name));
}

function leftovers() {
  return fs.readdirSync(downloads).filter((n) => n.endsWith('.tmp'));
}

describe(`the site at ${base}`, { concurrency: 1 }, () => {
  before(async () => {
    assert.ok(base && downloads, 'set BW_BASE_URL and BW_DOWNLOAD_DIR');
    browser = await launchChromium(chromium);
    // Chromium may still be noticing the namespace's interfaces come up and
    // abandon its first navigation (ERR_NETWORK_CHANGED): settle that first,
    // a bounded number of times.
    await new Promise((done) => setTimeout(done, 1500));
    const ctx = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await ctx.newPage();
    await navigate(page, base + '/favicon.ico');
    await ctx.close();
  });
  // Each test is one visitor: its browser's connections end with it, as a
  // phone's do when it leaves, so the next test's browser is not a second
  // device sharing the address's share of connections with the first.
  afterEach(async () => {
    while (opened.length > 0) await opened.pop().close().catch(() => {});
    await new Promise((done) => setTimeout(done, 300));
  });
  after(async () => {
    for (const ctx of opened) await ctx.close().catch(() => {});
    await browser?.close();
    for (const folder of picked) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('serves the index page with every picture, nothing from outside, and no page scrolls sideways', async () => {
    const { ctx, page, outside } = await open({ width: 360, height: 740 });
    const pictures = new Map();
    page.on('response', (r) => {
      if (r.request().resourceType() === 'image') pictures.set(new URL(r.url()).pathname, r.status());
    });
    await page.goto(base + '/', { waitUntil: 'load' });
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));
    assert.deepEqual(broken, []);
    // The page background and the banner come through the style sheet.
    assert.equal(pictures.get('/images/tbw_bg.png'), 200);
    assert.equal(pictures.get('/images/tbw_top_bg.png'), 200);
    assert.ok([...pictures.values()].every((s) => s === 200), JSON.stringify([...pictures]));
    for (const target of PAGES) {
      await page.goto(base + target);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), target);
    }
    await imageHashes(ctx);
    const icon = await ctx.request.get(base + '/favicon.ico');
    assert.equal(icon.status(), 200);
    assert.deepEqual([...(await icon.body()).subarray(0, 4)], [0, 0, 1, 0]);
    assert.deepEqual(outside, []);
    await screenshots('light');
  });

  it('stores a file sent through the plain form with scripts off and shows the success page', async () => {
    const { page, outside } = await open({ scripts: false, width: 360, height: 740 });
    // Phones make long names; the page must wrap them, not scroll sideways.
    const name = `plain form ${Date.now()} ${'long_name_'.repeat(12)}.bin`;
    const data = crypto.randomBytes(300_017);
    await page.goto(base + '/');
    await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer: data });
    await Promise.all([page.waitForURL(base + '/upload'), page.click('#send')]);
    assert.equal(await page.textContent('#stored-name'), name);
    assert.ok(await page.isVisible('text=File received'));
    assert.match(await page.textContent('#size'), /\d/);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth));
    assert.ok(storedBytes(name).equals(data));
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(outside, []);
    if (shots) await page.screenshot({ path: path.join(outDir, `${new URL(base).protocol.slice(0, -1)}-success-after-upload.png`), fullPage: true });
    plainName = name;
  });

  it('shows a sensible success page when nothing was sent', async () => {
    const { page } = await open();
    await page.goto(base + '/success');
    assert.ok(await page.isVisible('text=Nothing received yet'));
    assert.ok(!(await page.isVisible('text=File received')));
  });

  it('opens the picker for an empty send, lists the files with a remove control, and says when a name cannot be stored', async () => {
    const { page, outside } = await open({ theme: 'dark' });
    const stamp = Date.now();
    const files = [
      { name: `kept ${stamp}.txt`, mimeType: 'text/plain', buffer: crypto.randomBytes(3000) },
      { name: `removed ${stamp}.txt`, mimeType: 'text/plain', buffer: crypto.randomBytes(3000) },
      // A direction mark would show the name reversed on the PC: refused.
      { name: `refused ${stamp} \u202egnp.exe`, mimeType: 'application/octet-stream', buffer: crypto.randomBytes(3000) },
    ];
    const requests = [];
    page.on('request', (r) => requests.push(`${r.method()} ${new URL(r.url()).pathname}`));
    await page.goto(base + '/');
    assert.ok(!(await page.isVisible('#file')), 'the native picker hides behind "Choose files"');
    assert.equal(await page.textContent('.pick'), 'Choose files');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#send')]);
    assert.ok(chooser.isMultiple());
    await chooser.setFiles(files);
    assert.equal(page.url(), base + '/');
    // Names show apart from their surroundings, a direction mark written out.
    assert.deepEqual(await page.$$eval('#queue .qn', (ns) => ns.map((n) => n.textContent)),
      files.map((f) => `${f.name.replace('\u202e', '<U+202E>')} (3.00 KB)`));
    await shot(page, 'dark-390-chosen');
    await page.click(`#queue button[aria-label="Remove ${files[1].name}"]`);
    assert.equal(await page.locator('#queue li').count(), 2);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelectorAll('#queue li.done, #queue li.fail').length === 2);
    assert.equal(await page.textContent('#queue li.done .stored-as'), files[0].name);
    assert.ok(storedBytes(files[0].name).equals(files[0].buffer));
    assert.equal(await page.textContent('#queue li.fail .qs'), 'This name cannot be stored on the PC.');
    assert.equal(await page.locator('#queue li.fail .again').count(), 0, 'no Retry where it cannot succeed');
    assert.ok(!requests.includes('GET /erreur_fichier_nul'));
    assert.ok(!fs.readdirSync(downloads).some((n) => n.startsWith(`removed ${stamp}`)));
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth));
    assert.deepEqual(await savedUploads(page), []);
    assert.deepEqual(outside, []);
    await shot(page, 'dark-390-refused');
  });

  it('sends four files chosen at once, one after another, with progress, and names what the PC stored', async () => {
    const { ctx, page, outside } = await open();
    const files = [
      // The page shows names HTML-escaped; the list must show them as they are.
      { name: `Tom & Jerry's <photo> ${Date.now()}.jpg`, mimeType: 'image/jpeg', buffer: crypto.randomBytes(1_200_000) },
      // A name already taken: the PC keeps both and the page must say which name it used.
      { name: plainName, mimeType: 'application/octet-stream', buffer: crypto.randomBytes(150_000) },
      { name: `empty ${Date.now()}.txt`, mimeType: 'text/plain', buffer: Buffer.alloc(0) },
      // Written out for a header, this name passes what the PC reads of one:
      // the file goes as the plain form sends it.
      { name: `${'é'.repeat(100)} ${Date.now()}.txt`, mimeType: 'text/plain', buffer: crypto.randomBytes(70_000) },
    ];
    const before = storedBytes(plainName);
    const sends = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' || r.method() === 'PATCH') sends.push(`${r.method()} ${new URL(r.url()).pathname} ${r.headers()['content-type'] || ''}`.trim());
    });
    await page.goto(base + '/');
    // A slower link makes the progress of the first file visible on the way.
    const cdp = await ctx.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 1_000_000 });
    await watchLines(page);
    await page.setInputFiles('#file', files.map((f) => ({ name: f.name, mimeType: f.mimeType, buffer: f.buffer })));
    assert.equal(await page.locator('#queue li').count(), 4);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelectorAll('#queue li.done, #queue li.fail').length === 4, null, { timeout: 60_000 });
    assert.equal(await page.locator('#queue li.done').count(), 4);
    // One creation and one piece each, the files being small, and the long name in one form post.
    assert.equal(sends.length, 7, JSON.stringify(sends));
    for (let i = 0; i < 6; i += 2) {
      assert.equal(sends[i], 'POST /upload');
      assert.match(sends[i + 1], /^PATCH \/upload\/[0-9a-f]{32} application\/partial-upload$/);
    }
    assert.match(sends[6], /^POST \/upload multipart\/form-data; boundary=/);
    const stored = await page.$$eval('#queue .stored-as', (bs) => bs.map((b) => b.textContent));
    assert.equal(stored[0], files[0].name);
    assert.notEqual(stored[1], files[1].name);
    assert.equal(stored[2], files[2].name);
    assert.equal(stored[3], files[3].name);
    stored.forEach((name, i) => assert.ok(storedBytes(name).equals(files[i].buffer), name));
    assert.ok(storedBytes(plainName).equals(before), 'the earlier file is untouched');
    assert.deepEqual(await page.$$eval('#queue progress', (ps) => ps.map((p) => p.value)), [100, 100, 100, 100]);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'long names wrap');
    const seen = await page.evaluate(() => window.seen);
    assert.ok(seen[0].some((t) => /^\d+% sent · .+\/s · .+ left$/.test(t)), JSON.stringify(seen[0]));
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(outside, []);
    await shot(page, 'light-390-four-files');
  });

  it('carries a 50 MB file across a cut connection and a stalled one by itself, byte for byte', async () => {
    const { ctx, page, outside } = await open({ theme: 'light' });
    const file = diskFile(`cut ${Date.now()}.bin`, 50_000_000);
    const requests = [];
    page.on('request', (r) => { if (r.url().includes('/upload')) requests.push(r.method()); });
    await page.goto(base + '/');
    const link = await network(ctx, page);
    await link({ uploadThroughput: 8_000_000 });
    await watchLines(page);
    await page.setInputFiles('#file', file.path);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('#queue progress').value >= 30, null, { timeout: 60_000 });
    await link({ offline: true });
    await page.waitForSelector('#queue li.wait');
    assert.equal(await page.textContent('#queue .qs'), 'Connection lost, waiting to go on…');
    await shot(page, 'light-390-waiting');
    await sleep(3000);
    await link({ uploadThroughput: 8_000_000 });
    // A link that stays up but carries nothing: the page must not keep showing
    // the last speed, and must go on once bytes move again.
    await page.waitForFunction(() => document.querySelector('#queue progress').value >= 60, null, { timeout: 60_000 });
    await link({ uploadThroughput: 10 });
    await page.waitForSelector('#queue li.wait', { timeout: 10_000 });
    assert.equal(await page.textContent('#queue .qs'), 'Connection lost, waiting to go on…');
    await link();
    await page.waitForSelector('#queue li.done, #queue li.fail', { timeout: 120_000 });
    assert.equal(await page.textContent('#queue .stored-as'), path.basename(file.path));
    assert.ok(storedBytes(path.basename(file.path)).equals(file.data));
    const seen = (await page.evaluate(() => window.seen))[0];
    const resumed = seen.map((t) => t.match(/^Part of it is on the PC: resuming at (\d+)%$/)).filter(Boolean).map((m) => Number(m[1]));
    assert.ok(resumed.length >= 2 && resumed[0] >= 30 && resumed[resumed.length - 1] >= 60, JSON.stringify(seen));
    assert.ok(requests.includes('HEAD'), 'the page asked where the upload stood');
    assert.deepEqual(await savedUploads(page), []);
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(outside, []);
  });

  it('takes an upload up again after a reload when the same file is picked again', async () => {
    const { ctx, page } = await open({ theme: 'dark', width: 1280, height: 800 });
    const file = diskFile(`reload ${Date.now()}.bin`, 50_000_000);
    const name = path.basename(file.path);
    await page.goto(base + '/');
    const link = await network(ctx, page);
    await link({ uploadThroughput: 8_000_000 });
    await page.setInputFiles('#file', file.path);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('#queue progress').value >= 25, null, { timeout: 60_000 });
    // The page warns before it goes while a file is on its way; the visitor goes anyway.
    page.on('dialog', (d) => d.accept());
    await page.reload();
    await link();
    const saved = await page.evaluate(() => Object.entries(localStorage).filter(([k]) => k.startsWith('bw-upload:')));
    assert.equal(saved.length, 1, 'the page kept where the upload lives');
    await watchLines(page);
    await page.setInputFiles('#file', file.path);
    // Before Send, the page says how much of it the PC has.
    await page.waitForFunction(() => /^\d+% on the PC/.test(document.querySelector('#queue .qs').textContent));
    await page.click('#send');
    await page.waitForSelector('#queue li.done, #queue li.fail', { timeout: 120_000 });
    const seen = (await page.evaluate(() => window.seen))[0];
    const resumed = seen.map((t) => t.match(/^Part of it is on the PC: resuming at (\d+)%$/)).find(Boolean);
    assert.ok(resumed && Number(resumed[1]) >= 20, JSON.stringify(seen));
    assert.equal(await page.textContent('#queue .stored-as'), name);
    assert.ok(storedBytes(name).equals(file.data));
    assert.ok(!fs.existsSync(path.join(downloads, name.replace('.bin', ' (1).bin'))), 'sent once');
    assert.deepEqual(await savedUploads(page), []);
    assert.deepEqual(leftovers(), []);
    await shot(page, 'dark-1280-resumed');

    // Had the PC's last answer been lost on the way, the page would still hold
    // the address: picked again, the file is then not sent twice.
    await page.evaluate(([key, url]) => localStorage.setItem(key, url), saved[0]);
    await page.setInputFiles('#file', file.path);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelectorAll('#queue li.done').length === 2);
    assert.equal(await page.textContent('#queue li:nth-child(2) .qs'), 'Already on the PC: it was sent before.');
    assert.ok(!fs.existsSync(path.join(downloads, name.replace('.bin', ' (1).bin'))), 'sent once');
    assert.deepEqual(await savedUploads(page), []);
  });

  it('turns pages and pictures dark and back through the settings form', async () => {
    const { ctx, page, outside } = await open();
    const bodies = [];
    page.on('request', (r) => { if (r.url() === base + '/theme') bodies.push([r.postData(), r.headers()['content-type']]); });
    const light = await imageHashes(ctx);
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

    await page.goto(base + '/settings');
    assert.ok(await page.isChecked('input[value=light]'));
    await page.check('input[value=dark]');
    await Promise.all([page.waitForURL(base + '/'), page.click('text=Apply')]);
    assert.equal(await page.getAttribute('meta[name=color-scheme]', 'content'), 'dark');
    assert.equal(await background(), 'rgb(15, 23, 22)');
    const dark = await imageHashes(ctx);
    for (const name of IMAGES) assert.notEqual(dark[name], light[name], name);
    await screenshots('dark');

    await page.goto(base + '/settings');
    assert.ok(await page.isChecked('input[value=dark]'));
    await page.check('input[value=light]');
    await Promise.all([page.waitForURL(base + '/'), page.click('text=Apply')]);
    assert.equal(await page.getAttribute('meta[name=color-scheme]', 'content'), 'light');
    assert.equal(await background(), 'rgb(243, 239, 230)');
    assert.deepEqual(await imageHashes(ctx), light);
    assert.deepEqual(bodies, [
      ['theme=dark', 'application/x-www-form-urlencoded'],
      ['theme=light', 'application/x-www-form-urlencoded'],
    ]);
    assert.deepEqual(outside, []);
  });

  it('opens the Downloads folder on the PC, from the tile and through the plain link', async () => {
    const { page } = await open({ width: 1280, height: 800 });
    await page.goto(base + '/');
    const [answer] = await Promise.all([page.waitForResponse(base + '/openRep'), page.click('text=Open Downloads on the PC')]);
    assert.equal(answer.status(), 200);
    await page.waitForSelector('.note');
    assert.equal(await page.textContent('.note'), 'The Downloads folder was opened on the PC.');
    assert.equal(page.url(), base + '/');
    const plain = await page.goto(base + '/openRep');
    assert.equal(plain.status(), 200);
    assert.equal(await page.getAttribute('#up', 'action'), '/upload');
  });

  it('refuses what a page of another web site asks of the PC, and keeps running', { skip: !elsewhere && 'no other site to visit from' }, async () => {
    const { ctx, page } = await open();
    const stored = fs.readdirSync(downloads).sort();
    const openings = () => (fs.existsSync(openRecord) ? fs.readFileSync(openRecord, 'utf8') : '');
    const openedBefore = openings();
    const answers = [];
    page.on('response', (r) => {
      if (r.url().startsWith(base + '/')) answers.push(`${r.request().method()} ${new URL(r.url()).pathname} ${r.status()}`);
    });
    await page.goto(elsewhere);
    await page.waitForFunction(() => document.title === 'sent', null, { timeout: 30_000 });
    assert.deepEqual(answers.sort(), ['GET /openRep 403', 'GET /quit 403', 'POST /theme 403', 'POST /upload 403', 'POST /upload 403']);
    assert.equal((await ctx.request.get(base + '/credits')).status(), 200, 'the program still answers');
    await sleep(1000);
    assert.deepEqual(fs.readdirSync(downloads).sort(), stored);
    assert.equal(openings(), openedBefore, 'the folder was opened');
    assert.ok(!(await ctx.cookies(base)).some((c) => c.name === 'theme' && c.value === 'dark'), 'the theme changed');
  });

  it('sends a file whole as the form does when the PC keeps no more unfinished files (503, 429)', async () => {
    const { page, outside } = await open();
    await page.goto(base + '/');
    for (const refusal of [503, 429]) {
      const sends = [];
      await page.route('**/upload', async (route) => {
        const request = route.request();
        if (request.method() === 'POST' && request.headers()['upload-complete']) {
          sends.push(`creation ${refusal}`);
          return route.fulfill({ status: refusal, body: '' });
        }
        sends.push(`${request.method()} ${(request.headers()['content-type'] || '').split(';')[0]}`);
        return route.continue();
      });
      await watchLines(page);
      const file = diskFile(`whole ${refusal} ${Date.now()}.bin`, 3_000_000);
      await page.setInputFiles('#file', file.path);
      await page.click('#send');
      await page.waitForFunction(() => document.querySelector('#queue li.done, #queue li.fail'), null, { timeout: 60_000 });
      await page.unroute('**/upload');
      const seen = (await page.evaluate(() => window.seen))[0];
      assert.ok(seen.includes('Sending it in one go: it cannot resume'), JSON.stringify(seen));
      assert.equal(await page.locator('#queue li.done').count(), 1, JSON.stringify(seen));
      assert.deepEqual(sends, [`creation ${refusal}`, 'POST multipart/form-data']);
      const name = await page.textContent('#queue .stored-as');
      assert.ok(storedBytes(name).equals(file.data), name);
      assert.equal(await page.locator('#queue button:has-text("Retry")').count(), 0);
      assert.deepEqual(await savedUploads(page), []);
      await page.reload();
    }
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(outside, []);
  });

  it('sends a folder chosen with the folder picker as one entry with totals, and a refused file does not stop it', async () => {
    for (const [width, height, theme] of [[390, 844, 'light'], [1280, 800, 'dark']]) {
      const { page, outside } = await open({ width, height, theme });
      const root = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-folder-'));
      picked.push(root);
      const top = `Album ${theme} ${Date.now()}`;
      const files = {
        'a.jpg': crypto.randomBytes(300_000),
        'Jour 1/b\u00e9.txt': crypto.randomBytes(2_000),
        // Stored by Linux as it is, refused by the PC: a separator written as an escape.
        'Jour 1/mid%2Fdle.txt': crypto.randomBytes(10),
        'Jour 1/Soir/\u5199\u771f.bin': crypto.randomBytes(700_000),
      };
      for (const [rel, data] of Object.entries(files)) {
        fs.mkdirSync(path.join(root, top, path.dirname(rel)), { recursive: true });
        fs.writeFileSync(path.join(root, top, rel), data);
      }
      await page.goto(base + '/');
      assert.ok(await page.locator('#pick-folder').isVisible());
      await page.setInputFiles('#folder', path.join(root, top));
      assert.equal(await page.locator('#queue > li.batch').count(), 1);
      assert.match(await page.locator('.batch .totals').textContent(), /^0 of 4 files, 0 bytes of 1\.0\d MB$/);
      await page.click('#send');
      await page.waitForFunction(() => document.querySelector('.batch-end') && document.querySelector('.batch-end').textContent, null, { timeout: 60_000 });
      const end = await page.locator('.batch-end').textContent();
      assert.match(end, /^3 of 4 files arrived in .+ on the PC\. Not sent:/, end);
      assert.match(end, /mid%2Fdle\.txt: .*escaped slash/, end);
      assert.match(await page.locator('.batch .totals').textContent(), /^3 of 4 files, /);
      for (const [rel, data] of Object.entries(files)) {
        if (rel.includes('%')) continue;
        assert.ok(fs.readFileSync(path.join(downloads, top, rel)).equals(data), rel);
      }
      await page.click('.batch summary');
      assert.equal(await page.locator('.batch .queue li').count(), 4);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'nothing scrolls sideways');
      assert.deepEqual(outside, []);
      await shot(page, `${theme}-${width}-folder`);
    }
  });

  it('sends the files of a folder by the form into the batch\'s folder when the PC keeps no more unfinished files, or a path too long for a header', async () => {
    const { page, outside } = await open({ width: 390, height: 844 });
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-folder-'));
    picked.push(root);
    const top = `Whole ${Date.now()}`;
    const files = {
      'a.jpg': crypto.randomBytes(200_000),
      'Jour 1/Soir/b\u00e9.bin': crypto.randomBytes(300_000),
      // Its path, written out, is too long for a header: never a creation.
      [`Jour 1/${'\u5199\u771f'.repeat(12)}.bin`]: crypto.randomBytes(1_000),
      // Refused by the PC on the form's path too, with its reason.
      'Jour 1/mid%2Fdle.txt': crypto.randomBytes(10),
    };
    for (const [rel, data] of Object.entries(files)) {
      fs.mkdirSync(path.join(root, top, path.dirname(rel)), { recursive: true });
      fs.writeFileSync(path.join(root, top, rel), data);
    }
    const forms = [];
    let creations = 0;
    await page.route('**/upload', async (route) => {
      const request = route.request();
      if (request.method() === 'POST' && request.headers()['upload-complete']) {
        creations++;
        return route.fulfill({ status: 503, body: '' });
      }
      forms.push(`${(request.headers()['content-type'] || '').split(';')[0]} ${request.headers()['upload-batch']}`);
      return route.continue();
    });
    await page.goto(base + '/');
    await page.setInputFiles('#folder', path.join(root, top));
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('.batch-end') && document.querySelector('.batch-end').textContent, null, { timeout: 60_000 });
    await page.unroute('**/upload');
    const end = await page.locator('.batch-end').textContent();
    assert.match(end, /^3 of 4 files arrived in .+ on the PC\. Not sent:/, end);
    assert.match(end, /mid%2Fdle\.txt: The PC cannot store it here: .*escaped slash.*\./, end);
    assert.equal(forms.length, 4, JSON.stringify(forms));
    assert.equal(creations, 3);
    assert.equal(new Set(forms).size, 1, JSON.stringify(forms));
    assert.match(forms[0], /^multipart\/form-data [0-9a-f]{32}$/);
    for (const [rel, data] of Object.entries(files)) {
      if (rel.includes('%')) continue;
      assert.ok(fs.readFileSync(path.join(downloads, top, rel)).equals(data), rel);
    }
    await page.click('.batch summary');
    assert.match(await page.locator('.batch .queue li.done .stored-as').first().textContent(), new RegExp(`^${top}/`));
    assert.deepEqual(outside, []);
  });

  it('goes on with a folder picked again after a reload: what arrived is not sent twice', async () => {
    const { ctx, page } = await open({ theme: 'light', width: 1280, height: 800 });
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-folder-'));
    picked.push(root);
    const top = `Reloaded ${Date.now()}`;
    const files = {
      'a.txt': crypto.randomBytes(1_000),
      'b/c.txt': crypto.randomBytes(20_000),
      'big.bin': crypto.randomBytes(30_000_000),
    };
    for (const [rel, data] of Object.entries(files)) {
      fs.mkdirSync(path.join(root, top, path.dirname(rel)), { recursive: true });
      fs.writeFileSync(path.join(root, top, rel), data);
    }
    await page.goto(base + '/');
    const link = await network(ctx, page);
    await link({ uploadThroughput: 4_000_000 });
    await page.setInputFiles('#folder', path.join(root, top));
    await page.click('#send');
    // The two small files arrive while the large one is on its way.
    await page.waitForFunction(() => document.querySelectorAll('.batch .queue li.done').length === 2, null, { timeout: 60_000 });
    page.on('dialog', (d) => d.accept());
    await page.reload();
    await link();
    await page.setInputFiles('#folder', path.join(root, top));
    await page.waitForFunction(() => document.querySelectorAll('.batch .queue li.done').length === 2);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('.batch-end') && document.querySelector('.batch-end').textContent, null, { timeout: 120_000 });
    assert.match(await page.locator('.batch-end').textContent(), /^3 of 3 files arrived in /);
    for (const [rel, data] of Object.entries(files)) {
      assert.ok(fs.readFileSync(path.join(downloads, top, rel)).equals(data), rel);
    }
    const stored = fs.readdirSync(path.join(downloads, top)).sort();
    assert.deepEqual(stored, ['a.txt', 'b', 'big.bin'], 'each file once, in the one folder');
    assert.ok(!fs.existsSync(path.join(downloads, `${top} (1)`)), 'one folder');
    assert.deepEqual(await savedUploads(page), [], 'nothing left remembered once the batch ended');
  });

  it('sends text from the box with scripts and without, and refuses more than 64 KiB with a page of its own', async () => {
    const before = new Set(fs.readdirSync(downloads).filter((n) => n.startsWith('Text ')));
    const fresh = () => fs.readdirSync(downloads).filter((n) => n.startsWith('Text ') && !before.has(n));
    const { page } = await open({ width: 1280, height: 800, theme: 'dark' });
    await page.goto(base + '/');
    await page.fill('#text', 'https://example.test/\nsecond line');
    await page.click('#send-text');
    await page.waitForFunction(() => /Saved on the PC as/.test((document.getElementById('text-said') || {}).textContent || ''));
    assert.equal(fresh().length, 1);
    assert.equal(fs.readFileSync(path.join(downloads, fresh()[0]), 'utf8'), 'https://example.test/\nsecond line');
    await page.fill('#text', 'a'.repeat(65_537));
    await page.click('#send-text');
    await page.waitForFunction(() => /Too long/.test((document.getElementById('text-said') || {}).textContent || ''));
    assert.equal(fresh().length, 1);

    const plain = await open({ scripts: false });
    await plain.page.goto(base + '/');
    await plain.page.fill('#text', 'no script here');
    await Promise.all([plain.page.waitForNavigation(), plain.page.click('#send-text')]);
    assert.match(await plain.page.textContent('#stored-name'), /^Text \d{4}-\d\d-\d\d \d\d\.\d\d( \(\d+\))?\.txt$/);
    assert.equal(fresh().length, 2);
    await plain.page.goto(base + '/');
    await plain.page.fill('#text', 'b'.repeat(65_537));
    const [answer] = await Promise.all([plain.page.waitForNavigation(), plain.page.click('#send-text')]);
    assert.equal(answer.status(), 413);
    assert.match(await plain.page.textContent('h1'), /Text too long/);
    assert.equal(fresh().length, 2);
    await shot(plain.page, 'light-390-text-too-long');
  });

  it('asks before stopping without script, on the settings page, and the page after a stop needs nothing from the PC', async () => {
    const { page } = await open({ scripts: false });
    await page.goto(base + '/');
    await Promise.all([page.waitForURL(base + '/settings#stop'), page.click('#quit')]);
    assert.ok(await page.isVisible('#stop >> text=Stop Brindleway on the PC? Nobody can send files until it is started again.'));
    assert.equal(await page.getAttribute('#stop a.btn', 'href'), '/quit');
    assert.equal((await page.request.get(base + '/credits')).status(), 200, 'the question stopped nothing');
    // The page the stop answers with, as the PC sends it, shown where no PC
    // answers: it asks for nothing and shows whole.
    for (const theme of ['light', 'dark']) {
      const template = fs.readFileSync(path.join(here, '..', '..', '..', 'site', 'html', 'en', theme, 'stopped'), 'utf8');
      const { ctx: alone, page: gone } = await open({ theme });
      const asked = [];
      gone.on('request', (r) => { if (!r.url().startsWith('data:')) asked.push(r.url()); });
      await gone.setContent(template.replace('%s', '12:00').split('%%').join('%'), { waitUntil: 'load' });
      await sleep(300);
      assert.deepEqual(asked, []);
      assert.equal(await gone.textContent('h1'), 'Brindleway has stopped');
      const broken = await gone.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).length);
      assert.equal(broken, 0);
      assert.equal(await gone.locator('a').count(), 0, 'no link back to a stopped PC');
      await shot(gone, `${theme}-390-stopped-page`);
      await alone.close();
    }
  });

  it('shows names apart from their surroundings with hidden characters written out, and speaks only starts, quarters and ends', async () => {
    const { ctx, page } = await open({ width: 1280, height: 800 });
    await page.goto(base + '/');
    assert.equal(await page.getAttribute('#queue', 'aria-live'), null, 'the list is not read out as it changes');
    assert.equal(await page.getAttribute('.voice', 'aria-live'), 'polite');
    await page.setInputFiles('#file', { name: 'invoice\u202egpj.exe', mimeType: 'image/jpeg', buffer: Buffer.from('x') });
    assert.equal(await page.textContent('#queue .qn bdi'), 'invoice<U+202E>gpj.exe');
    assert.equal(await page.$eval('#queue .qn', (n) => getComputedStyle(n).unicodeBidi), 'isolate');
    await page.click('#queue button:has-text("Remove")');

    const name = `spoken ${Date.now()}.bin`;
    await page.evaluate(() => {
      window.spoken = [];
      const voice = document.querySelector('.voice');
      new MutationObserver(() => window.spoken.push(voice.textContent)).observe(voice, { childList: true, characterData: true, subtree: true });
    });
    const link = await network(ctx, page);
    await link({ uploadThroughput: 1_000_000 });
    await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer: crypto.randomBytes(3_000_000) });
    await page.click('#send');
    await page.waitForSelector('#queue li.done', { timeout: 60_000 });
    await link();
    assert.deepEqual(await page.evaluate(() => window.spoken),
      [`Sending ${name}`, `${name}: 25% sent`, `${name}: 50% sent`, `${name}: 75% sent`, `${name}: stored on the PC`]);
  });

  it('shows no drop hint on a phone, and shows it with a mouse', async () => {
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, ignoreHTTPSErrors: true });
    opened.push(phone);
    const onPhone = await phone.newPage();
    await navigate(onPhone, base + '/');
    assert.ok(!(await onPhone.isVisible('#drop-hint')));
    const { page } = await open({ width: 1280, height: 800 });
    await page.goto(base + '/');
    assert.ok(await page.isVisible('#drop-hint'));
  });

  it('says when the PC could not open its folder, and how much room the PC has for a file too large', async () => {
    const { page } = await open({ width: 1280, height: 800 });
    await page.route('**/openRep', (route) => route.fulfill({ status: 200, headers: { 'Folder-Opened': '?0' }, contentType: 'text/html', body: '' }));
    await page.goto(base + '/');
    await page.click('text=Open Downloads on the PC');
    await page.waitForSelector('.note');
    assert.match(await page.textContent('.note'), /^The PC could not open the Downloads folder/);

    await page.route('**/upload', (route) => route.request().method() === 'POST'
      ? route.fulfill({ status: 413, headers: { 'Upload-Limit': 'max-size=19000000' }, body: '' })
      : route.continue());
    await page.setInputFiles('#file', diskFile(`too big ${Date.now()}.mkv`, 50_000_000).path);
    await page.click('#send');
    await page.waitForSelector('#queue li.fail');
    assert.equal(await page.textContent('#queue li.fail .qs'), 'There is not room for this file on the PC: 19.0 MB free, 50.0 MB needed.');
  });

  it('asks before "quit", then stops the program and says so without asking the PC for anything more', async () => {
    const { ctx, page } = await open({ width: 1280, height: 800 });
    const requests = [];
    page.on('request', (r) => requests.push(`${r.method()} ${new URL(r.url()).pathname}`));
    await page.goto(base + '/');
    page.once('dialog', (d) => d.dismiss());
    await page.click('#quit');
    assert.equal(page.url(), base + '/');
    assert.ok(!requests.includes('GET /quit'));
    assert.equal((await ctx.request.get(base + '/credits')).status(), 200);

    // A file cancelled on its way is removed from the PC and forgotten.
    const link = await network(ctx, page);
    await link({ uploadThroughput: 2_000_000 });
    const file = diskFile(`cut by quit ${Date.now()}.bin`, 20_000_000);
    await page.setInputFiles('#file', file.path);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('#queue progress').value >= 5, null, { timeout: 60_000 });
    const [removal] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === 'DELETE'),
      page.click('#queue button:has-text("Cancel")'),
    ]);
    assert.equal(removal.status(), 204);
    assert.match(new URL(removal.url()).pathname, /^\/upload\/[0-9a-f]{32}$/);
    await page.waitForFunction(() => document.querySelector('#queue .qs').textContent === 'Cancelled. Nothing of it is kept on the PC.');
    assert.deepEqual(await savedUploads(page), []);
    assert.equal((await ctx.request.head(base + new URL(removal.url()).pathname)).status(), 404);
    assert.deepEqual(leftovers(), []);
    await page.click('#queue button:has-text("Remove")');

    // Cancelled while its creation is still on the way: the upload the PC
    // makes is removed as soon as its address comes back.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/upload', async (route) => {
      if (route.request().method() === 'POST') await held;
      await route.continue();
    });
    await page.setInputFiles('#file', file.path);
    await page.click('#send');
    await page.click('#queue button:has-text("Cancel")');
    const [late] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === 'DELETE'),
      Promise.resolve().then(release),
    ]);
    assert.equal(late.status(), 204);
    await page.unroute('**/upload');
    assert.deepEqual(leftovers(), []);
    await page.click('#queue button:has-text("Remove")');

    // A file on its way when the PC stops says so, and offers nothing that cannot
    // work; another tab of the page learns it without asking the PC.
    const other = await ctx.newPage();
    const otherRequests = [];
    await other.goto(base + '/');
    other.on('request', (r) => otherRequests.push(r.url()));
    await page.setInputFiles('#file', file.path);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelector('#queue progress').value >= 5, null, { timeout: 60_000 });
    page.once('dialog', (d) => d.accept());
    await page.click('#quit');
    await page.waitForSelector('.gone');
    await other.waitForSelector('.gone');
    assert.ok(await other.isDisabled('#send'));
    assert.equal(page.url(), base + '/');
    assert.equal(await page.textContent('.gone h2'), 'Brindleway has stopped on the PC');
    assert.equal(await page.textContent('#queue li.fail .qs'), 'Brindleway was stopped on the PC.');
    assert.equal(await page.locator('#queue button:visible').count(), 0);
    assert.ok(await page.isDisabled('#send'));
    await sleep(1500);
    assert.equal(requests.filter((r) => r === 'GET /quit').length, 1);
    assert.equal(requests[requests.length - 1], 'GET /quit', JSON.stringify(requests.slice(-5)));
    // Before the stop it asked only for the offered files' list, as every open index does.
    assert.deepEqual(otherRequests.filter((u) => !u.endsWith('/files.json')), []);
    const otherAfterStop = otherRequests.length;
    await sleep(3500);
    assert.equal(otherRequests.length, otherAfterStop, 'the stopped tab asks nothing more');
    assert.deepEqual(await savedUploads(page), []);
    await shot(page, 'light-1280-stopped');
    let stopped = false;
    for (let i = 0; i < 20 && !stopped; i++) {
      try {
        await ctx.request.get(base + '/credits', { timeout: 1000 });
        await new Promise((r) => setTimeout(r, 250));
      } catch {
        stopped = true;
      }
    }
    assert.ok(stopped, 'the server still answers after quit');
    // The PC removes what it held of the unfinished file as it stops.
    for (let i = 0; i < 20 && leftovers().length > 0; i++) await sleep(250);
    assert.deepEqual(leftovers(), []);
  });
});


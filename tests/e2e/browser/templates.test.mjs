// The committed page templates and pictures, checked without a server.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { IMAGES } from './browser.mjs';

const site = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../site');
const THEMES = ['light', 'dark'];
// Where each text the program hands over must land, in the order it hands them over.
const TEXTS = {
  index: [/<b class="user">@1@<\/b>/, /<time>@2@<\/time>/],
  erreur_fichier_nul: [/<b class="user">@1@<\/b>/, /<time>@2@<\/time>/],
  success: [/id="stored-name">@1@</, /id="size">@2@</, /id="duration">@3@</, /id="speed">@4@</, /<time>@5@<\/time>/],
  settings: [/<time>@1@<\/time>/],
  credits: [/<time>@1@<\/time>/, /<p>Version @2@<\/p>/],
  erreur_404: [/<time>@1@<\/time>/],
  code: [/<time>@1@<\/time>/],
  code_wrong: [/<time>@1@<\/time>/],
  code_wait: [/<time>@1@<\/time>/],
  files: [/<\/p>\n@1@\n<p><a href="\/">/, /<time>@2@<\/time>/],
};
// What a visitor without the access code's token may load besides the code page.
const CODE_PAGE_PICTURES = ['/favicon.ico', '/images/logo6_tollerbankwood.png', '/images/tbw_bg.png',
  '/images/tbw_top_bg.png', '/images/crypto_lock_illu_marlowquint.png'];

const template = (theme, page) => fs.readFileSync(path.join(site, 'html/en', theme, page), 'utf8');

// printf with text arguments only: "%s" takes the next text, "%%" is one percent sign.
function fill(text) {
  let n = 0;
  const filled = text.replace(/%(.|$)/gs, (all, c) => {
    if (c === '%') return '%';
    assert.equal(c, 's', `conversion "${all}" at ${text.indexOf(all)}`);
    return `@${++n}@`;
  });
  return { filled, count: n };
}

const forms = (html) => [...html.matchAll(/<form\b([^>]*)>([\s\S]*?)<\/form>/g)].map((m) => ({ attrs: m[1], inner: m[2] }));
const named = (html) => [...html.matchAll(/<(input|button|select|textarea)\b[^>]*\bname="([^"]*)"[^>]*>/g)].map((m) => m[0]);

describe('page templates', () => {
  it('take exactly their texts, in order, with every other percent sign doubled', () => {
    for (const theme of THEMES) {
      for (const [page, places] of Object.entries(TEXTS)) {
        const { filled, count } = fill(template(theme, page));
        assert.equal(count, places.length, `${theme}/${page}`);
        for (const place of places) assert.match(filled, place, `${theme}/${page}`);
      }
    }
  });

  it('load nothing from outside the program and show only pictures of the route table', () => {
    const known = new Set(IMAGES.map((n) => `/images/${n}`).concat('/favicon.ico'));
    for (const theme of THEMES) {
      for (const page of Object.keys(TEXTS)) {
        const html = template(theme, page);
        const refs = [...html.matchAll(/\b(?:src|href|action)="([^"]*)"|url\(([^)]*)\)/g)].map((m) => m[1] ?? m[2]);
        for (const ref of refs) assert.match(ref, /^\/(?!\/)/, `${theme}/${page}: ${ref}`);
        for (const ref of refs.filter((r) => r.startsWith('/images/') || r.endsWith('.ico'))) {
          assert.ok(known.has(ref), `${theme}/${page}: ${ref}`);
        }
        for (const m of html.matchAll(/icon\('([^']*)'\)/g)) assert.ok(IMAGES.includes(m[1]), m[1]);
      }
    }
  });

  it('post what the program reads: one file part to /upload, one theme field to /theme', () => {
    for (const theme of THEMES) {
      const [upload] = forms(template(theme, 'index'));
      assert.match(upload.attrs, /action="\/upload"/);
      assert.match(upload.attrs, /method="post"/);
      assert.match(upload.attrs, /enctype="multipart\/form-data"/);
      const fields = named(upload.inner);
      assert.equal(fields.length, 1);
      assert.match(fields[0], /type="file"/);
      assert.doesNotMatch(fields[0], /multiple/, 'without scripts the form sends one file per request');

      const [themeForm] = forms(template(theme, 'settings'));
      assert.match(themeForm.attrs, /action="\/theme"/);
      assert.match(themeForm.attrs, /method="post"/);
      assert.match(themeForm.attrs, /enctype="application\/x-www-form-urlencoded"/);
      const choices = named(themeForm.inner);
      assert.deepEqual(choices.map((c) => c.match(/name="([^"]*)" value="([^"]*)"/).slice(1)), [['theme', 'light'], ['theme', 'dark']]);
      assert.match(choices[THEMES.indexOf(theme)], /checked/, 'the theme in force is preselected');
    }
  });

  it('ask for the access code with a form that posts one code field to /code, and show only pictures it may load', () => {
    const notices = { code: null, code_wrong: /not the code/, code_wait: /wait a minute/ };
    for (const theme of THEMES) {
      for (const [page, notice] of Object.entries(notices)) {
        const html = template(theme, page);
        const [form, ...others] = forms(html);
        assert.equal(others.length, 0, `${theme}/${page}`);
        assert.match(form.attrs, /action="\/code"/);
        assert.match(form.attrs, /method="post"/);
        assert.match(form.attrs, /enctype="application\/x-www-form-urlencoded"/);
        const fields = named(form.inner);
        assert.equal(fields.length, 1, `${theme}/${page}`);
        assert.match(fields[0], /name="code"/);
        assert.doesNotMatch(html, /<script/, 'the page works without script');
        const shown = html.match(/class="notice"[^>]*>([^<]*)</);
        if (notice) assert.match(shown?.[1] ?? '', notice, `${theme}/${page}`);
        else assert.equal(shown, null, `${theme}/${page}`);
        const refs = [...html.matchAll(/\b(?:src|href)="([^"]*)"|url\(([^)]*)\)/g)].map((m) => m[1] ?? m[2]);
        for (const ref of refs.filter((r) => r.startsWith('/images/') || r.endsWith('.ico'))) {
          assert.ok(CODE_PAGE_PICTURES.includes(ref), `${theme}/${page}: ${ref}`);
        }
      }
    }
  });

  it('keep text readable in both themes (contrast of at least 4.5 to 1)', () => {
    const luminance = (hex) => {
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
        .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const pairs = [['ink', 'card'], ['ink', 'bg'], ['mute', 'card'], ['mute', 'bg'], ['link', 'card'], ['link', 'bg'],
      ['brand-ink', 'brand'], ['ok', 'card'], ['bad', 'card'], ['white', 'head']];
    for (const theme of THEMES) {
      const palette = { white: '#ffffff' };
      const block = template(theme, 'index').match(/:root\{([^}]*)\}/)[1];
      for (const m of block.matchAll(/--([\w-]+):(#[0-9a-f]{6})/g)) palette[m[1]] = m[2];
      for (const [text, back] of pairs) {
        const ratio = contrast(palette[text], palette[back]);
        assert.ok(ratio >= 4.5, `${theme}: ${text} on ${back} is ${ratio.toFixed(2)}`);
      }
    }
  });

  it('are what site/tools/build_pages.py makes of its sources', () => {
    const run = spawnSync('python3', [path.join(site, 'tools/build_pages.py'), '--check'], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
  });
});

describe('pictures', () => {
  it('exist in both themes as small PNGs, the dark ones drawn apart from the light', () => {
    for (const name of IMAGES) {
      const [light, dark] = THEMES.map((t) => fs.readFileSync(path.join(site, 'images', `bw_images_${t}_theme`, name)));
      for (const png of [light, dark]) {
        assert.equal(png.subarray(1, 4).toString(), 'PNG', name);
        assert.ok(png.length < 40 * 1024, `${name}: ${png.length} bytes`);
      }
      assert.ok(!light.equals(dark), name);
    }
    const icon = fs.readFileSync(path.join(site, 'images/favicon.ico'));
    assert.deepEqual([...icon.subarray(0, 4)], [0, 0, 1, 0]);
  });
});

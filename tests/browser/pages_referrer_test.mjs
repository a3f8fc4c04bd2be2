// The owner's pages in Chromium, each round three linked pages clicked through, with the <img>
// pixel line and with quillant.js, on the site's own server and on another origin. Driven by
// pages_referrer.sh, which serves the pages and names them here:
// QUILLANT_URL (the site, with its pages at /), QUILLANT_OTHER_URL (the other origin),
// QUILLANT_SITE_DIR and QUILLANT_ADMIN (to read the records and the report back).
// CHROMIUM: the browser to drive (default: chromium found on PATH); it is never downloaded.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath } from './chromium.mjs';

const SITE = process.env.QUILLANT_URL;
const OTHER = process.env.QUILLANT_OTHER_URL;
const SITE_DIR = process.env.QUILLANT_SITE_DIR;
const ADMIN = process.env.QUILLANT_ADMIN;
const PAGES = ['one', 'two', 'three'];
// Round, the origin its pages are served from, and whether the script sends the referrer.
const ROUNDS = [
  { name: 'same-img', origin: SITE, script: false },
  { name: 'same-js', origin: SITE, script: true },
  { name: 'other-img', origin: OTHER, script: false },
  { name: 'other-js', origin: OTHER, script: true },
];

function records() {
  const file = path.join(SITE_DIR, 'quillant.DBF');
  if (!fs.existsSync(file)) return [];  // the first visit makes it
  const lines = execFileSync(ADMIN, ['export', '--format', 'jsonl', file],
                             { encoding: 'utf8' });
  return lines.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

let browser;
let page;
let agent;

before(async () => {
  assert.ok(SITE && OTHER && SITE_DIR && ADMIN, 'pages_referrer.sh names the site, the other origin and the tool');
  const executablePath = chromiumPath();
  assert.ok(executablePath, 'no chromium on PATH; set CHROMIUM to the browser to drive');
  const args = chromiumArgs();
  browser = await chromium.launch({ executablePath, headless: true, args });
  // Headless Chromium names itself HeadlessChrome, which the report rightly counts as a robot;
  // a person's Chromium of the same version says Chrome.
  agent = `Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/${browser.version()} Safari/537.36`;
  page = await browser.newPage({ userAgent: agent });
});

after(async () => {
  await browser?.close();
});

// Views a page and waits until its pixel has answered, so the record is written.
async function view(action) {
  const answered = page.waitForResponse((response) => response.url().includes('/quillant/quillant-pixel.exe'));
  await action();
  const response = await answered;
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-type'] ?? '', /^image\/gif/);
}

for (const round of ROUNDS) {
  test(`${round.name}: three pages clicked through give three records with their pages and referrers`, async () => {
    const before = records().length;
    await view(() => page.goto(`${round.origin}/${round.name}/one.html`));
    for (const name of PAGES.slice(1)) {
      await view(() => page.click('#next'));
      assert.equal(new URL(page.url()).pathname, `/${round.name}/${name}.html`);
    }
    const added = records().slice(before);
    assert.deepEqual(added.map((record) => [record.PAGE, record.REFERRER, record.AGENT]),
                     PAGES.map((name, at) => [
                       `/${round.name}/${name}.html`,
                       // The <img> line sends no referrer of its own; the script sends document.referrer.
                       round.script && at > 0 ? `${round.origin}/${round.name}/${PAGES[at - 1]}.html` : '',
                       agent,
                     ]));
  });
}

test("the report's top pages and referring sites say where each view was and came from", () => {
  const report = JSON.parse(execFileSync(ADMIN, ['report', '--json', SITE_DIR], {
    encoding: 'utf8', env: { ...process.env, QUILLANT_SITE_HOSTS: new URL(SITE).hostname },
  }));
  assert.equal(report.people, 12);
  assert.equal(report.robots, 0);
  // Twelve pages viewed once each: the first ten in the order of their bytes, two not ranked.
  const viewed = ROUNDS.flatMap((round) => PAGES.map((name) => `/${round.name}/${name}.html`)).sort();
  assert.deepEqual(report.top_pages.rows.map((row) => [row.text, row.visits, row.bound]),
                   viewed.slice(0, 10).map((text) => [text, 1, 0]));
  assert.equal(report.top_pages.not_ranked, 2);
  // Only the script's second and third views have referrers: the site's own two apart, the other
  // origin's two by its host; the rest are direct.
  assert.deepEqual(report.top_referrers.rows.map((row) => [row.text, row.visits]),
                   [['direct', 8], [new URL(OTHER).hostname, 2]]);
  assert.equal(report.own_site_referrals, 2);
  assert.deepEqual(report.top_browsers.rows.map((row) => [row.text, row.visits]), [['Chrome', 12]]);
});

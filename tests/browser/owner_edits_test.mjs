// The owner's New, Update and Delete on the viewer in the system Chromium, where the site is
// served through set-ups that rewrite what the programs see (tests/browser/owner_setups.sh); and
// pages of another port and of another site, posting forms or holding images that name a change,
// which leave the visitor file byte for byte as it was.
//
// QUILLANT_URL: the served site as the browser reaches it (http or https, a self-made
// certificate allowed); QUILLANT_SITE_DIR: the site folder on this machine;
// QUILLANT_OWNER_NAME, QUILLANT_OWNER_PASSWORD: the owner's login; QUILLANT_ARTIFACTS: folder
// for the screenshots; CHROMIUM: the browser (default: chromium on PATH).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, pageHelpers } from './chromium.mjs';

const BASE_URL = process.env.QUILLANT_URL;
const SITE_DIR = process.env.QUILLANT_SITE_DIR;
const ARTIFACTS = process.env.QUILLANT_ARTIFACTS ?? path.resolve('artifacts');
const FRONT = `${BASE_URL}/quillant/quillant.exe`;
const VIEWER = `${BASE_URL}/quillant/dunmere.exe`;
const OWNER = { username: process.env.QUILLANT_OWNER_NAME, password: process.env.QUILLANT_OWNER_PASSWORD };
// Another site to the browser, served on this machine.
const OTHER_SITE = 'elsewhere.test';

let browser;
let page;
let shot = 0;

before(async () => {
  assert.ok(BASE_URL && SITE_DIR && OWNER.username, 'QUILLANT_URL, QUILLANT_SITE_DIR and the owner login are needed');
  const executablePath = chromiumPath();
  assert.ok(executablePath, 'no chromium on PATH; set CHROMIUM to the browser to drive');
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const args = chromiumArgs([`--host-resolver-rules=MAP ${OTHER_SITE} 127.0.0.1`]);
  browser = await chromium.launch({ executablePath, headless: true, args });
  const context = await browser.newContext({ viewport: { width: 1024, height: 720 }, httpCredentials: OWNER,
                                             ignoreHTTPSErrors: true });
  page = await context.newPage();
});

after(async () => {
  await browser?.close();
});

const { bodyText, statusLine, button } = pageHelpers(() => page);

async function keepScreenshot(name) {
  shot += 1;
  await page.screenshot({ path: path.join(ARTIFACTS, `${String(shot).padStart(2, '0')}-${name}.png`), fullPage: true });
}

async function press(locator, name) {
  assert.equal(await locator.count(), 1, `exactly one button for ${name}`);
  const [response] = await Promise.all([page.waitForNavigation(), locator.click()]);
  await keepScreenshot(name);
  assert.equal(response.status(), 200, `${name} answers 200: ${await bodyText()}`);
}

async function expectPage(title, status) {
  assert.equal(await page.title(), title);
  assert.equal(await statusLine(), status);
}

async function command(caption) {
  const bar = page.locator('table').filter({ has: button('Help') }).last();
  await press(button(caption, bar), `command-${caption}`);
}

function visitorFile() {
  const name = fs.readdirSync(SITE_DIR).find((entry) => /^quillant\.dbf$/i.test(entry));
  assert.ok(name, `a visitor file in ${SITE_DIR}`);
  return fs.readFileSync(path.join(SITE_DIR, name));
}

// Record NUMBER (from 1) of the visitor file: its deleted mark and its text.
function storedRecord(number) {
  const file = visitorFile();
  const count = file.readUInt32LE(4);
  const headerLength = file.readUInt16LE(8);
  const recordLength = file.readUInt16LE(10);
  assert.ok(number <= count, `record ${number} of ${count}`);
  const record = file.subarray(headerLength + (number - 1) * recordLength, headerLength + number * recordLength);
  return { deleted: record[0] === 0x2a, text: record.toString('latin1') };
}

test('the owner adds, edits and deletes a record on the viewer', async () => {
  const visit = await page.goto(FRONT);
  assert.equal(visit.status(), 200, 'the front program records a visit');
  const visits = visitorFile().readUInt32LE(4);

  await page.goto(VIEWER);
  await keepScreenshot('viewer-main-menu');
  await press(button('New', page.locator('tr').filter({ hasText: 'Dunmere' })), 'new');
  await expectPage('The Quillant - New', 'Ready');
  for (const [name, value] of Object.entries({ HOST: 'owner.example', ADDRESS: '192.0.2.44', USER: 'Added by owner',
                                                IDENT: 'owner', BROWSER: 'typed by the owner' })) {
    await page.locator(`input[type="text"][name="${name}"]`).fill(value);
  }
  await press(button('Send'), 'new-send');
  await expectPage('The Quillant - Read', 'Ready');
  const added = visits + 1;
  assert.match(await bodyText(), /Remote User Added by owner/);
  assert.match(storedRecord(added).text, /Added by owner/, 'the new record is in the file');

  await command('Update');
  await expectPage('The Quillant - Update', 'Ready');
  await page.locator('input[type="text"][name="RECORD"]').fill(String(added));
  await press(button('Send'), 'update-choose');
  await expectPage('The Quillant - Update', 'Ready');
  await page.locator('input[name="USER"]').fill('Edited by owner');
  await press(button('Send'), 'update-send');
  await expectPage('The Quillant - Read', 'Ready');
  assert.match(await bodyText(), /Remote User Edited by owner/);
  assert.match(storedRecord(added).text, /Edited by owner/, 'the edit is in the file');

  await command('Delete');
  await expectPage('The Quillant - Delete', 'Ready');
  await page.locator('input[type="text"][name="PAGE"]').fill(String(added));
  await press(button('Send'), 'delete-send');
  await expectPage('The Quillant - Delete', 'Page Record Marked Deleted');
  assert.ok(storedRecord(added).deleted, 'the record is marked deleted in the file');
});

// Pages that try to change record 1 through the owner's browser: forms that post as soon as
// they load, and images, which a browser fetches by GET without an Origin.
const CHANGE_FIELDS = 'HOST=h&ADDRESS=6.6.6.6&USER=u&IDENT=i&BROWSER=changed-from-elsewhere';
const FORMS = {
  '/delete': `FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1`,
  '/modify': `FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=1&${CHANGE_FIELDS}`,
  '/new': `FILEBASE=DUNMERE&FUNCTION=NEW&${CHANGE_FIELDS}`,
};
const IMAGES = [
  `${VIEWER}?FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=1&${CHANGE_FIELDS}`,
  `${VIEWER}?FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1`,
  `${VIEWER}?FILEBASE=DUNMERE&FUNCTION=NEW&${CHANGE_FIELDS}`,
  `${FRONT}?FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1`,
];

function hiddenFields(query) {
  return [...new URLSearchParams(query)].map(([name, value]) => `<input type="hidden" name="${name}" value="${value}">`).join('');
}

async function servePagesElsewhere() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    if (request.url === '/images') {
      response.end(IMAGES.map((source) => `<img src="${source.replaceAll('&', '&amp;')}">`).join('\n'));
      return;
    }
    response.end(`<form method="POST" action="${VIEWER}?">${hiddenFields(FORMS[request.url] ?? '')}</form>
      <script>document.forms[0].submit()</script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, port: server.address().port };
}

test('pages of another port and of another site change nothing, by form or by image', async () => {
  const before = visitorFile();
  const elsewhere = await servePagesElsewhere();
  try {
    for (const origin of [`http://127.0.0.1:${elsewhere.port}`, `http://${OTHER_SITE}:${elsewhere.port}`]) {
      for (const form of Object.keys(FORMS)) {
        const [response] = await Promise.all([
          page.waitForNavigation({ url: (url) => url.href.startsWith(VIEWER) }),
          page.goto(`${origin}${form}`),
        ]);
        await keepScreenshot(`elsewhere${form}`);
        assert.equal(response.status(), 403, `${origin}${form} is refused`);
        assert.match(await bodyText(), /Cross-Site Request Refused/);
      }
      // The requests reach the server; the browser hides the answers from the page (ORB).
      const ended = new Set();
      const note = (request) => { if (request.url().includes('FUNCTION=')) ended.add(request.url()); };
      page.on('requestfinished', note);
      page.on('requestfailed', note);
      try {
        await page.goto(`${origin}/images`, { waitUntil: 'load' });
      } finally {
        page.off('requestfinished', note);
        page.off('requestfailed', note);
      }
      await keepScreenshot('elsewhere-images');
      assert.equal(ended.size, IMAGES.length, `every image of ${origin} was asked for: ${[...ended]}`);
      assert.ok(visitorFile().equals(before), `the visitor file is byte for byte as it was after ${origin}`);
    }
  } finally {
    elsewhere.server.close();
  }
});

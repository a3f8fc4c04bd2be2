// Clicks through the served programs in the system Chromium, as a visitor, as the
// keeper of the visitor book and as a page of another origin that posts a delete, and checks
// what each page shows after each click.
//
// Needs a served site: QUILLANT_URL (e.g. http://127.0.0.1:8080) on a fresh site folder.
// QUILLANT_OWNER_NAME, QUILLANT_OWNER_PASSWORD: the owner's credentials when the viewer and the
// report are behind the password (unset: served open). QUILLANT_REPORT=1: the report is served.
// QUILLANT_ARTIFACTS: folder for the screenshots (one per checked page).
// CHROMIUM: the browser to drive (default: chromium found on PATH); it is never downloaded.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, pageHelpers } from './chromium.mjs';

const BASE_URL = process.env.QUILLANT_URL;
const ARTIFACTS = process.env.QUILLANT_ARTIFACTS ?? path.resolve('artifacts');
const FRONT = `${BASE_URL}/quillant/quillant.exe`;
const VIEWER = `${BASE_URL}/quillant/dunmere.exe`;
const REPORT = `${BASE_URL}/quillant/quillant-report.exe`;
const OWNER = process.env.QUILLANT_OWNER_NAME
  ? { username: process.env.QUILLANT_OWNER_NAME, password: process.env.QUILLANT_OWNER_PASSWORD ?? '' }
  : undefined;
const REPORT_SERVED = process.env.QUILLANT_REPORT === '1';
// Where the site's files lie and the tool that reads their figures, to hold the report page to them.
const SITE_DIR = process.env.QUILLANT_SITE_DIR;
const ADMIN = process.env.QUILLANT_ADMIN && fs.existsSync(process.env.QUILLANT_ADMIN) ? process.env.QUILLANT_ADMIN : undefined;
const SEEDED_VISITS = 11;

let browser;
let page;
let shot = 0;

before(async () => {
  assert.ok(BASE_URL, 'QUILLANT_URL must name the served site');
  const executablePath = chromiumPath();
  assert.ok(executablePath, 'no chromium on PATH; set CHROMIUM to the browser to drive');
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const args = chromiumArgs();
  browser = await chromium.launch({ executablePath, headless: true, args });
  // The keeper of the visitor book signs in as the owner when the server asks.
  page = await browser.newPage({ viewport: { width: 1024, height: 720 }, httpCredentials: OWNER });
});

after(async () => {
  await browser?.close();
});

// --- helpers ----------------------------------------------------------------------------

const { squeeze, bodyText, statusLine, button } = pageHelpers(() => page);

async function keepScreenshot(name) {
  shot += 1;
  const file = path.join(ARTIFACTS, `${String(shot).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// The picture for the README: just the page, without the empty viewport below it.
async function keepPagePicture(file) {
  // The pages have no doctype, so the body fills the viewport; the foot table ends the page.
  const bottom = await page.evaluate(
    () => Math.ceil([...document.querySelectorAll('table')].pop().getBoundingClientRect().bottom) + 8);
  const { width } = page.viewportSize();
  await page.screenshot({ path: path.join(ARTIFACTS, file), clip: { x: 0, y: 0, width, height: bottom } });
}

// Submits a form by its button and waits for the answer page.
async function press(locator, name) {
  assert.equal(await locator.count(), 1, `exactly one button for ${name}`);
  const [response] = await Promise.all([page.waitForNavigation(), locator.click()]);
  assert.equal(response.status(), 200, `${name} answers 200`);
  await keepScreenshot(name);
}

async function open(url, name) {
  const response = await page.goto(url);
  assert.equal(response.status(), 200, `${url} answers 200`);
  await keepScreenshot(name);
}

async function expectPage(title, status) {
  assert.equal(await page.title(), title);
  if (status !== undefined) assert.equal(await statusLine(), status);
}

async function expectRecord(number, count) {
  assert.match(await bodyText(), new RegExp(`Page # ${number} of ${count}(?!\\d)`));
}

async function listedRecords() {
  return (await page.locator('input[type="submit"][name="RECORD"]').evaluateAll(
    (buttons) => buttons.map((b) => Number(b.value.trim()))));
}

// The command bar is the row of seven buttons just above the page foot.
async function command(caption) {
  const bar = page.locator('table').filter({ has: button('Help') }).last();
  await press(button(caption, bar), `command-${caption}`);
}

async function fillEntryForm(values) {
  for (const [name, value] of Object.entries(values)) {
    await page.locator(`input[type="text"][name="${name}"]`).fill(value);
  }
}

// --- the owner's pages ------------------------------------------------------------------

// A browser of a visitor, with no credentials or wrong ones: the status and text of the page's
// answer. Chromium under automation ends a navigation that the server answers with 401 as
// ERR_INVALID_AUTH_CREDENTIALS, so the answer is taken as it arrives.
async function answerTo(url, credentials) {
  const context = await browser.newContext({ httpCredentials: credentials });
  try {
    const visitor = await context.newPage();
    const answers = [];
    visitor.on('response', (response) => { if (response.url() === url) answers.push(response); });
    const loaded = await visitor.goto(url).catch((error) => {
      if (!/ERR_INVALID_AUTH_CREDENTIALS/.test(error.message)) throw error;
      return undefined;
    });
    const response = loaded ?? answers.at(-1);
    assert.ok(response, `an answer from ${url}`);
    return { status: response.status(), text: await response.text().catch(() => '') };
  } finally {
    await context.close();
  }
}

test('a visitor without the owner password is refused the viewer and the report', {
  skip: OWNER ? false : 'served without a password file',
}, async () => {
  for (const [url, name] of [[VIEWER, 'viewer'], ...(REPORT_SERVED ? [[REPORT, 'report']] : [])]) {
    const refused = await answerTo(url);
    assert.equal(refused.status, 401, `the ${name} answers 401 without credentials`);
    assert.doesNotMatch(refused.text, /Remote Address|Dunmere/, `the ${name} shows nothing of the book`);
    const wrong = await answerTo(url, { username: OWNER.username, password: `not-${OWNER.password}` });
    assert.equal(wrong.status, 401, `the ${name} answers 401 to a wrong password`);
  }
});

// --- the visit --------------------------------------------------------------------------

test('a visitor sees the front program main menu with the two sibling rows and the logo', async () => {
  await open(FRONT, 'front-main-menu');
  await expectPage('The Quillant');
  const rows = await page.locator('tr').filter({ has: page.locator('form') }).allInnerTexts();
  assert.deepEqual(rows.map(squeeze), ['Brenmoor', 'Caskalet']);
  const brenmoorRow = page.locator('tr').filter({ hasText: 'Brenmoor' });
  const captions = await brenmoorRow.locator('input[type="submit"]').evaluateAll((b) => b.map((x) => x.value));
  assert.deepEqual(captions, ['New', 'List', 'Read', 'Update', 'Locate', 'Delete', 'Help']);
  const logo = page.locator('img[src="/quillant/quillogo.gif"]');
  const size = await logo.evaluate((img) => [img.complete, img.naturalWidth, img.naturalHeight]);
  assert.deepEqual(size, [true, 120, 40], 'the logo is served and decodes as a 120x40 image');
  await keepPagePicture('main-menu.png');
  for (let i = 0; i < SEEDED_VISITS; i += 1) {
    assert.equal((await page.request.get(FRONT)).status(), 200);
  }
});

test('each button of the viewer own main menu row opens its first page', async () => {
  const firstPages = [
    ['New', 'The Quillant - New'], ['List', 'The Quillant - List'], ['Read', 'The Quillant - Read'],
    ['Update', 'The Quillant - Update'], ['Locate', 'The Quillant - Locate'],
    ['Delete', 'The Quillant - Delete'], ['Help', 'The Quillant - Help'],
  ];
  for (const [caption, title] of firstPages) {
    await open(VIEWER, 'viewer-main-menu');
    const rows = await page.locator('tr').filter({ has: page.locator('form') }).allInnerTexts();
    assert.deepEqual(rows.map(squeeze), ['Dunmere', 'Brenmoor', 'Caskalet']);
    await press(button(caption, page.locator('tr').filter({ hasText: 'Dunmere' })), `dunmere-row-${caption}`);
    await expectPage(title, 'Ready');
  }
  assert.match(await bodyText(), /The following commands are a summary of the database main functions\./);
});

test('the read page steps through the visits with its buttons', async () => {
  await open(VIEWER, 'viewer-main-menu');
  await press(button('Read', page.locator('tr').filter({ hasText: 'Dunmere' })), 'dunmere-row-Read');
  const total = 1 + SEEDED_VISITS;
  await expectPage('The Quillant - Read', 'Ready');
  await expectRecord(1, total);
  const text = await bodyText();
  assert.match(text, /Remote Address 127\.0\.0\.1/);
  assert.match(text, /Browser Mozilla\/5\.0/, 'the visit stored the browser');
  await keepPagePicture('read-page.png');

  await press(button('Next'), 'read-next');
  await expectRecord(2, total);
  await press(button('Back'), 'read-back');
  await expectRecord(1, total);
  await press(button('Back'), 'read-back-wraps');
  await expectRecord(total, total);
  await press(button('Next'), 'read-next-wraps');
  await expectRecord(1, total);
  await press(button('End'), 'read-end');
  await expectRecord(total, total);
  await press(button('Start'), 'read-start');
  await expectRecord(1, total);
  await page.locator('input[type="text"][name="RECORD"]').fill('5');
  await press(button('Send'), 'read-goto-5');
  await expectRecord(5, total);
});

test('the entry form adds records that the read page shows', async () => {
  await command('New');
  await expectPage('The Quillant - New', 'Ready');
  await fillEntryForm({ HOST: 'tester.example', ADDRESS: '192.0.2.10', USER: 'Browser Tester',
                        IDENT: 'first', BROWSER: 'typed <by> hand & "quoted"' });
  await press(button('Send'), 'new-send');
  await expectPage('The Quillant - Read', 'Ready');
  await expectRecord(13, 13);
  const text = await bodyText();
  assert.match(text, /Remote Host tester\.example/);
  assert.match(text, /Remote User Browser Tester/);
  assert.match(text, /Browser typed <by> hand & "quoted"/, 'markup in a value shows as text');

  await command('New');
  await expectPage('The Quillant - New', 'Ready');
  await fillEntryForm({ HOST: 'second.example', ADDRESS: '', USER: 'Second Tester', IDENT: '', BROWSER: '' });
  await press(button('Send'), 'new-send-second');
  await expectRecord(14, 14);
  assert.match(await bodyText(), /Remote Address No Entry/, 'an empty field is stored as No Entry');
});

test('the list pages forward and back and opens a record', async () => {
  await command('List');
  await expectPage('The Quillant - List', 'Ready');
  assert.deepEqual(await listedRecords(), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  await press(button('Next'), 'list-next');
  assert.deepEqual(await listedRecords(), [10, 11, 12, 13, 14]);
  assert.match(await bodyText(), /Browser Tester/);
  await press(button('Back'), 'list-back');
  assert.deepEqual(await listedRecords(), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  await press(button('End'), 'list-end');
  assert.deepEqual(await listedRecords(), [14]);
  await press(button('Start'), 'list-start');
  assert.deepEqual(await listedRecords(), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  await press(button('Next'), 'list-next-from-start');
  assert.deepEqual(await listedRecords(), [11, 12, 13, 14]);
  await press(button(' 13 '), 'list-open-13');
  await expectPage('The Quillant - Read', 'Ready');
  await expectRecord(13, 14);
  assert.match(await bodyText(), /Remote User Browser Tester/);
});

async function locateUser(text) {
  await command('Locate');
  await expectPage('The Quillant - Locate', 'Ready');
  const userForm = page.locator('form').filter({ has: page.locator('input[name="USER"]') });
  await userForm.locator('input[name="USER"]').fill(text);
  await press(button('Remote User ', userForm), `locate-${text}`);
}

test('locate finds matches ignoring case and steps with Next and Back', async () => {
  await locateUser('TESTER');
  await expectPage('The Quillant - Locate', 'Ready');
  await expectRecord(13, 14);
  await press(button('Next'), 'locate-next');
  await expectRecord(14, 14);
  await press(button('Next'), 'locate-next-wraps');
  await expectRecord(13, 14);
  await press(button('Back'), 'locate-back-wraps');
  await expectRecord(14, 14);
  await press(button('Back'), 'locate-back');
  await expectRecord(13, 14);

  await locateUser('Nobody');
  await expectPage('The Quillant - Locate', 'nobody - Not Found');
  assert.match(await bodyText(), /Enter Search Value & Select Field Button/);
});

async function toggleDeleted(record) {
  await command('Delete');
  await expectPage('The Quillant - Delete', 'Ready');
  await page.locator('input[type="text"][name="PAGE"]').fill(String(record));
  await press(button('Send'), `delete-${record}`);
}

async function readRecord(record) {
  await command('Read');
  await expectPage('The Quillant - Read');
  await page.locator('input[type="text"][name="RECORD"]').fill(String(record));
  await press(button('Send'), `read-${record}`);
}

test('delete marks a record, read and locate pass over it, and undelete brings it back', async () => {
  await toggleDeleted(13);
  await expectPage('The Quillant - Delete', 'Page Record Marked Deleted');
  await readRecord(13);
  await expectPage('The Quillant - Read', 'Page Record Marked Deleted');
  assert.doesNotMatch(await bodyText(), /Posted Date/, 'a deleted record shows no fields');
  await command('List');
  await expectPage('The Quillant - List', 'Ready');
  await press(button('Next'), 'list-with-deleted');
  const row = page.locator('tr').filter({ has: button(' 13 ') });
  assert.equal(squeeze(await row.innerText()), 'No Entry No Entry No Entry');
  await locateUser('tester');
  await expectRecord(14, 14);

  await toggleDeleted(13);
  await expectPage('The Quillant - Delete', 'Page Record Marked UnDeleted');
  await readRecord(13);
  await expectPage('The Quillant - Read', 'Ready');
  assert.match(await bodyText(), /Remote User Browser Tester/);
});

test('update opens a record in the entry form and saves the edit in place', async () => {
  await command('Update');
  await expectPage('The Quillant - Update', 'Ready');
  await page.locator('input[type="text"][name="RECORD"]').fill('14');
  await press(button('Send'), 'update-14');
  await expectPage('The Quillant - Update', 'Ready');
  assert.equal(await page.locator('input[name="USER"]').inputValue(), 'Second Tester');
  await page.locator('input[name="USER"]').fill('Edited Tester');
  await press(button('Send'), 'modify-14');
  await expectPage('The Quillant - Read', 'Ready');
  await expectRecord(14, 14);
  assert.match(await bodyText(), /Remote User Edited Tester/);

  await press(button('Main Menu'), 'banner-main-menu');
  await expectPage('The Quillant');
  const rows = await page.locator('tr').filter({ has: page.locator('form') }).allInnerTexts();
  assert.deepEqual(rows.map(squeeze), ['Dunmere', 'Brenmoor', 'Caskalet']);
});

// A page of another origin (another port of the same host: the same site to the browser) that
// posts a delete of record 1 as soon as it loads, to the viewer or to the front program; or
// that changes record 1 by images, which a browser fetches by GET with no Origin.
async function servePageElsewhere() {
  const server = http.createServer((request, response) => {
    const [target, filebase] = request.url === '/front' ? [FRONT, 'QUILLANT'] : [VIEWER, 'DUNMERE'];
    response.writeHead(200, { 'Content-Type': 'text/html' });
    if (request.url === '/images') {
      response.end(`<img src="${VIEWER}?FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=6.6.6.6&USER=u&IDENT=i&BROWSER=changed-by-img">
        <img src="${FRONT}?FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1">`);
      return;
    }
    response.end(`<form method="POST" action="${target}?">
      <input type="hidden" name="FILEBASE" value="${filebase}"><input type="hidden" name="FUNCTION" value="DELETE">
      <input type="hidden" name="PAGE" value="1"></form><script>document.forms[0].submit()</script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}

test('a page of another origin cannot delete a visit through the owner browser', async () => {
  const elsewhere = await servePageElsewhere();
  try {
    for (const [which, target] of [['viewer', VIEWER], ['front', FRONT]]) {
      const [response] = await Promise.all([
        page.waitForNavigation({ url: (url) => url.href.startsWith(target) }),
        page.goto(`${elsewhere.url}/${which}`),
      ]);
      await keepScreenshot(`cross-site-delete-${which}`);
      assert.equal(response.status(), 403, `the ${which} refuses the delete`);
      assert.match(await bodyText(), /Cross-Site Request Refused|Owner Login Required/);
    }
    // The page loads once both images are answered (the browser may block what it shows of them).
    const asked = [];
    const noteChange = (request) => { if (request.url().includes('FUNCTION=')) asked.push(request.url()); };
    page.on('request', noteChange);
    try {
      await page.goto(`${elsewhere.url}/images`, { waitUntil: 'load' });
    } finally {
      page.off('request', noteChange);
    }
    await keepScreenshot('cross-site-images');
    assert.equal(asked.length, 2, 'both images were asked for');
  } finally {
    elsewhere.server.close();
  }
  const record = await page.request.get(`${VIEWER}?FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=1`);
  assert.equal(record.status(), 200);
  const text = await record.text();
  assert.doesNotMatch(text, /Marked Deleted/, 'record 1 is still live');
  assert.match(text, /Remote Address <\/B> 127\.0\.0\.1/);
  assert.doesNotMatch(text, /changed-by-img/, 'record 1 is as it was');
});

// Last: these add visits the flows above do not expect.
test('a visitor without credentials is answered by the front program', async () => {
  const front = await answerTo(FRONT);
  assert.equal(front.status, 200, 'the front program stays open');
  assert.match(front.text, /Brenmoor/);
});

// The report's tables as text: each row's cells, the rank column left out of the top lists.
async function tableRows(id, skipFirst = false) {
  return page.locator(`#${id} tbody tr`).evaluateAll((rows, skip) =>
    rows.map((row) => [...row.cells].slice(skip ? 1 : 0).map((cell) => cell.innerText.trim())), skipFirst);
}

test('the owner opens the report page', { skip: REPORT_SERVED ? false : 'quillant-report is not built' }, async () => {
  await open(REPORT, 'report');
  assert.match(await page.title(), /Quillant/);
  await page.screenshot({ path: path.join(ARTIFACTS, 'report-page.png'), fullPage: true });
  // Wide records add pages, referring sites, browsers, their versions and systems.
  const wide = (await page.locator('#table-top-pages').count()) > 0;
  const chartCount = wide ? 13 : 8;
  const charts = await page.locator('svg.chart-wide').all();
  assert.equal(charts.length, chartCount, 'a chart beside each table of figures');
  assert.equal(await page.locator('svg.chart-narrow').count(), chartCount, 'and each again for a phone');
  for (const chart of charts) {
    const box = await chart.boundingBox();
    assert.ok(box !== null && box.width > 0 && box.height > 0, 'every chart is drawn');
  }
  if (!ADMIN || !SITE_DIR) return;
  // The same figures as the operator's tool reads them from the files the page was made of.
  const files = fs.readdirSync(SITE_DIR).filter((name) => /^quillant(-\d{8}-\d{6})?\.dbf$/i.test(name));
  const figures = JSON.parse(execFileSync(ADMIN, ['report', '--json', ...files.map((name) => path.join(SITE_DIR, name))]));
  assert.equal(await page.locator('#total').innerText(), String(figures.total));
  assert.equal(await page.locator('#deleted').innerText(), String(figures.deleted));
  assert.deepEqual((await tableRows('table-per-hour')).map((row) => Number(row[1])), figures.per_hour);
  assert.deepEqual((await tableRows('table-per-weekday')).map((row) => Number(row[1])), figures.per_weekday);
  for (const [table, key] of [['table-top-addresses', 'top_addresses'], ['table-top-platforms', 'top_platforms']]) {
    const rows = (await tableRows(table, true)).map(([text, count]) => [text, Number(count)]);
    assert.deepEqual(rows, figures[key].rows.map((row) => [row.text, row.visits]), table);
  }
  // The page's own figures as JSON, from its link: the operator's tool's, byte for byte in meaning.
  const link = await page.locator('#json-link').getAttribute('href');
  const json = await page.request.get(new URL(link, REPORT).href);
  assert.equal(json.status(), 200);
  assert.match(json.headers()['content-type'], /^application\/json/);
  assert.deepEqual(await json.json(), figures);
});

// The boxes of the labels under a chart's columns, left to right.
async function labelBoxes(chart) {
  return page.locator(`#chart-${chart} text[text-anchor="middle"]:not(.axis-name):not(.chart-title)`).evaluateAll(
    (labels) => labels.map((label) => { const box = label.getBoundingClientRect(); return { left: box.left, right: box.right, text: label.textContent }; }));
}

test('the report page narrows to a range, refuses bad values and keeps its labels apart', { skip: REPORT_SERVED ? false : 'quillant-report is not built' }, async () => {
  for (const query of ['', '?days=3', '?days=99999999999', '?from=1990/01/01', '?from=2000/01/01&to=2099/12/31']) {
    await open(`${REPORT}${query}`, `report${query.replace(/[^a-z0-9]+/gi, '-')}`);
    for (const chart of ['per-day', 'per-hour', 'per-weekday']) {
      const boxes = await labelBoxes(chart);
      for (let i = 1; i < boxes.length; i += 1) {
        assert.ok(boxes[i - 1].right <= boxes[i].left, `${chart} ${query}: "${boxes[i - 1].text}" and "${boxes[i].text}" overlap`);
      }
    }
  }
  const rows = await tableRows('table-per-day');
  const last = rows.at(-1)[0];
  await open(`${REPORT}?from=${last}&to=${last}`, 'report-one-day');
  assert.deepEqual((await tableRows('table-per-day')).map((row) => row[0]), [last]);
  const json = await page.request.get(`${REPORT}?format=json&from=${last}&to=${last}`);
  assert.equal((await json.json()).range.from, last);
  for (const query of ['days=abc', 'from=2024/02/30', 'to=soon', 'from=2024/03/02&to=2024/03/01', 'format=xml',
    'days=7&from=2024/03/01', 'to=2024/03/01&days=7']) {
    const answer = await page.goto(`${REPORT}?${query}`);
    assert.equal(answer.status(), 400, query);
    assert.match(await page.locator('#failure').innerText(), /expected|range ends|cannot be given/, query);
  }
});

// The report page's layout in Chromium, for each PAGE.html given:
//   node report_layout_test.mjs PAGE.html...
// At 1280 x 900 the first screen holds the headline figures and the whole per-day chart. At
// 390 pixels wide every chart shown fills the width, no text of a chart is drawn under 11
// pixels, no two of a chart's texts overlap, and the chart of days names at least one. CHROMIUM names the browser (default
// /usr/bin/chromium); it is never downloaded.
import { chromium } from 'playwright-core';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

const pages = process.argv.slice(2);
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
test.after(() => browser.close());

async function open(file, width, height) {
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(`file://${path.resolve(file)}`);
  return page;
}

for (const file of pages) {
  test(`${path.basename(file)}: the first screen at 1280 x 900`, async () => {
    const page = await open(file, 1280, 900);
    const boxes = await page.evaluate(() => {
      const box = (selector) => {
        const found = [...document.querySelectorAll(selector)].find((e) => e.getClientRects().length);
        if (!found) return null;
        const r = found.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, width: r.width };
      };
      return { headline: box('#headline'), chart: box('#per-day svg.chart') };
    });
    assert.ok(boxes.headline && boxes.chart, 'headline and per-day chart shown');
    assert.ok(boxes.headline.bottom <= 900, `headline ends at ${boxes.headline.bottom}`);
    assert.ok(boxes.chart.bottom <= 900, `per-day chart ends at ${boxes.chart.bottom}`);
    assert.ok(boxes.chart.width >= 700, `per-day chart ${boxes.chart.width} wide`);
    const columns = await page.evaluate(() => {
      const tops = [...document.querySelectorAll('.panels > section:not(.wide)')]
        .map((s) => Math.round(s.getBoundingClientRect().top));
      return tops.length - new Set(tops).size;
    });
    assert.ok(columns > 0, 'panels sit side by side');
    await page.close();
  });

  test(`${path.basename(file)}: every chart readable at 390 px`, async () => {
    const page = await open(file, 390, 844);
    const problems = await page.evaluate(() => {
      const found = [];
      const width = document.documentElement.clientWidth;
      if (document.documentElement.scrollWidth > width) found.push(`the page scrolls sideways (${document.documentElement.scrollWidth})`);
      const charts = [...document.querySelectorAll('svg.chart')].filter((s) => s.getClientRects().length);
      if (charts.length === 0) found.push('no chart shown');
      for (const svg of charts) {
        const r = svg.getBoundingClientRect();
        if (r.width < width - 40) found.push(`${svg.id} is ${r.width} of ${width} pixels wide`);
        const scale = svg.getScreenCTM().a;
        const texts = [...svg.querySelectorAll('text')].filter((t) => t.textContent.trim());
        const boxes = texts.map((t) => {
          const size = parseFloat(getComputedStyle(t).fontSize) * scale;
          if (size < 11) found.push(`${svg.id}: "${t.textContent}" is ${size.toFixed(1)} px`);
          const b = t.getBoundingClientRect();
          return { text: t.textContent, left: b.left, right: b.right, top: b.top, bottom: b.bottom };
        });
        for (let i = 0; i < boxes.length; ++i) {
          for (let j = i + 1; j < boxes.length; ++j) {
            const a = boxes[i], b = boxes[j];
            // Glyph boxes of neighbouring lines may touch; a pixel of overlap is no meeting.
            if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) {
              found.push(`${svg.id}: "${a.text}" meets "${b.text}"`);
            }
          }
        }
      }
      // A chart of days names at least one of them.
      const days = document.querySelector('#chart-per-day-narrow');
      if (days && days.querySelector('rect.bar[width]:not([height="10"])') &&
          ![...days.querySelectorAll('text')].some((t) => /^\d\d(\d\d)?\/\d\d$/.test(t.textContent))) {
        found.push('the per-day chart names no day');
      }
      return found;
    });
    assert.deepEqual(problems, []);
    await page.close();
  });
}

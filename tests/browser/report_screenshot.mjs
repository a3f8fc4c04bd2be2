// Screenshots a report page written to a file, whole, in a window WIDTH x HEIGHT (default
// 1280 x 900): node report_screenshot.mjs PAGE.html OUT.png [WIDTH HEIGHT]
// CHROMIUM names the browser (default: chromium on PATH); it is never downloaded.
import { chromium } from 'playwright-core';
import path from 'node:path';

const [pagePath, outPath, width = '1280', height = '900'] = process.argv.slice(2);
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses to start as root otherwise
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
try {
  const page = await browser.newPage({ viewport: { width: Number(width), height: Number(height) } });
  await page.goto(`file://${path.resolve(pagePath)}`);
  await page.screenshot({ path: outPath, fullPage: true });
} finally {
  await browser.close();
}

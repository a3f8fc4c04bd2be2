// Screenshots a report page written to a file: node report_screenshot.mjs PAGE.html OUT.png
// CHROMIUM names the browser (default: chromium on PATH); it is never downloaded.
import { chromium } from 'playwright-core';
import path from 'node:path';

const [pagePath, outPath] = process.argv.slice(2);
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses to start as root otherwise
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
try {
  const page = await browser.newPage({ viewport: { width: 1024, height: 720 } });
  await page.goto(`file://${path.resolve(pagePath)}`);
  await page.screenshot({ path: outPath, fullPage: true });
} finally {
  await browser.close();
}

// Debian's Chromium for the browser tests: found on PATH (or CHROMIUM), never downloaded.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

export function findOnPath(name) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return undefined;
}

export function chromiumPath() {
  return process.env.CHROMIUM || findOnPath('chromium') || findOnPath('chromium-browser');
}

// The flags every run starts it with: nothing of the browser's own reaches the network
// (this machine's network is closed), and as root it needs --no-sandbox to start at all.
export function chromiumArgs(extra = []) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', ...extra];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

// The texts of the programs' pages, read from the page that currentPage() answers.
export function pageHelpers(currentPage) {
  const squeeze = (text) => text.replace(/\s+/g, ' ').trim();
  return {
    squeeze,
    bodyText: async () => squeeze(await currentPage().locator('body').innerText()),
    // Titled pages: the banner is the first table, the status line the second.
    statusLine: async () => squeeze(await currentPage().locator('table').nth(1).innerText()),
    button: (caption, scope = currentPage()) => scope.locator(`input[type="submit"][value="${caption}"]`),
  };
}

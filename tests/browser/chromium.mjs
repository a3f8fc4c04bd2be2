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

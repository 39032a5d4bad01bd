// Shared by the browser suites that sign in: the compiled-in settings, the
// service stand-in on the port the interface was built for, the store read
// back with sqlite3, and the login itself.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createStandIn } from '../../tools/service-stand-in/stand-in.mjs';

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');
const settingsFile = process.env.TESSARINE_UI_SETTINGS ?? join(sourceDir, 'build/ui-settings.json');
export const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
export const DEMO_TOKEN = `${settings.TOKEN_PREFIX}demo`;

// The interface was built to reach the service at SERVICE_SITE_URL, so the stand-in
// must listen on exactly that port. Another suite (or `make run`) may hold it
// for a while: wait for it rather than fail at once.
export async function startStandIn() {
  const port = Number(new URL(settings.SERVICE_SITE_URL).port);
  const deadline = Date.now() + 120_000;
  for (;;) {
    const standIn = createStandIn({ tokenPrefix: settings.TOKEN_PREFIX });
    try {
      const base = (await standIn.listen(port)).replace(/api\.php$/, '');
      return {
        base,
        control: (c) => fetch(`${base}__control`, { method: 'POST', body: JSON.stringify(c) }).then((r) => r.json()),
        state: () => fetch(`${base}__state`).then((r) => r.json()),
        stop: () => standIn.close(),
      };
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || Date.now() > deadline) throw new Error(`the service stand-in cannot listen on port ${port}: ${e.message}`);
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}

export function sqliteJson(file, query) {
  const out = execFileSync('sqlite3', ['-json', '-readonly', file, query], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}

export async function submitToken(page, token) {
  await page.getByTestId('token-input').fill(token);
  await page.getByTestId('token-input').press('Enter');
}

// Signs in with the demo token and waits for the signed-in layout.
export async function signIn(page, token = DEMO_TOKEN) {
  await submitToken(page, token);
  await page.getByTestId('header-title').waitFor({ timeout: 30_000 });
}

// Waits for the signed-in layout, signing in when the login shows: the
// credential store outlives a host, so a later start may sign in by itself.
export async function signedIn(page, token = DEMO_TOKEN) {
  const layout = page.getByTestId('header-title');
  const login = page.getByTestId('token-input');
  await layout.or(login).first().waitFor({ timeout: 30_000 });
  if (await login.count()) await signIn(page, token);
}

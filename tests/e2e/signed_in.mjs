// Shared by the suites that sign in: the compiled-in settings, the service
// stand-in on the port the interface was built for, the store read back with
// sqlite3, and the login itself.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { createStandIn, scopedToken } from '../../tools/service-stand-in/stand-in.mjs';
import { tempDir } from './harness.mjs';

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');
const settingsFile = process.env.TESSARINE_UI_SETTINGS ?? join(sourceDir, 'build/ui-settings.json');
export const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));

// A long suite runs under ctest as several parts side by side, each a
// process of its own (keyring, homes, stand-in scope): TESSARINE_SUITE_PART
// is "k/n". `suitePart(k)` gives the options of a group that runs in part k
// alone; a group without them runs in every part, so none is ever left out.
// Run by hand, every group runs.
const [PART, PARTS] = /^(\d+)\/(\d+)$/.test(process.env.TESSARINE_SUITE_PART ?? '')
  ? process.env.TESSARINE_SUITE_PART.split('/').map(Number)
  : [1, 1];
export const suitePart = (k) => (PARTS === 1 || k === PART ? {} : { skip: `in part ${k} of ${PARTS}` });

// Suites run side by side against one stand-in, each in a scope of its own
// named after its file and part ("e2e-extraction-2", "desktop-lab"): its
// tokens, its controls, its log of requests.
const suiteFile = process.argv[1] ?? 'suite';
const suiteName = `${basename(dirname(suiteFile))}-${basename(suiteFile).replace(/\..*$/, '')}${PARTS === 1 ? '' : `-${PART}`}`;
export const SCOPE = suiteName.replace(/[^A-Za-z0-9_.-]/g, '_');
// The token `name` has in this suite's scope: only this suite's controls apply to it.
export const suiteToken = (name) => scopedToken(settings.TOKEN_PREFIX, name, SCOPE);
export const DEMO_TOKEN = suiteToken('demo');

// The interface was built to reach the service at SERVICE_SITE_URL, so the
// stand-in listens on exactly that port. Under ctest one stand-in serves the
// whole run (TESSARINE_SHARED_STAND_IN, started by tests/e2e/stand-in-fixture.sh);
// otherwise the suite starts its own, waiting while another program (`make
// run`, a bench) holds the port rather than failing at once.
export async function startStandIn() {
  const base = `${settings.SERVICE_SITE_URL}/`;
  const scope = `?scope=${SCOPE}`;
  const control = (c) => fetch(`${base}__control${scope}`, { method: 'POST', body: JSON.stringify(c) }).then((r) => r.json());
  const state = () => fetch(`${base}__state${scope}`).then((r) => r.json());
  if (process.env.TESSARINE_SHARED_STAND_IN) {
    try {
      await control({ reset: true });
    } catch (e) {
      throw new Error(`the shared service stand-in does not answer at ${base}: ${e.cause?.message ?? e.message}`);
    }
    // The stand-in outlives the suite; only the suite's own scope is left behind, emptied.
    return { base, control, state, stop: () => control({ reset: true }) };
  }
  const port = Number(new URL(settings.SERVICE_SITE_URL).port);
  const deadline = Date.now() + 120_000;
  for (;;) {
    const standIn = createStandIn({ tokenPrefix: settings.TOKEN_PREFIX });
    try {
      await standIn.listen(port);
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || Date.now() > deadline) throw new Error(`the service stand-in cannot listen on port ${port}: ${e.message}`);
      await new Promise((r) => setTimeout(r, 1000));
      continue;
    }
    await control({ reset: true });
    return { base, control, state, stop: () => standIn.close() };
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

export const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
export const PDF_TYPE = 'application/pdf';

// A folder first on PATH (`env`) holding an `xdg-mime` that knows a program
// for exactly the given types (the environment check asks it) and an
// `xdg-open` that only logs what it was asked to open. A machine without a
// PDF viewer or spreadsheet program would otherwise show the environment
// dialog over every signed-in suite. With `isolated`, PATH holds this folder
// alone, so removing the opener makes every start of it fail.
export function fakePrograms({ xlsx = true, pdf = true, isolated = false } = {}) {
  const dir = tempDir('programs');
  const log = join(dir, 'opened.log');
  const opener = join(dir, 'xdg-open');
  const write = (name, text) => {
    writeFileSync(join(dir, name), text);
    chmodSync(join(dir, name), 0o755);
  };
  const knowTypes = (types) => {
    const known = [types.xlsx && `  '${XLSX_TYPE}') echo libreoffice-calc.desktop ;;`, types.pdf && `  '${PDF_TYPE}') echo org.gnome.Evince.desktop ;;`];
    write('xdg-mime', `#!/bin/sh\ncase "$3" in\n${known.filter(Boolean).join('\n')}\nesac\n`);
  };
  knowTypes({ xlsx, pdf });
  write('xdg-open', `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  return {
    dir,
    env: { PATH: isolated ? dir : `${dir}:${process.env.PATH}` },
    knowTypes,
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    removeOpener: () => rmSync(opener, { force: true }),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// Waits for the signed-in layout, signing in when the login shows: the
// credential store outlives a host, so a later start may sign in by itself.
export async function signedIn(page, token = DEMO_TOKEN) {
  const layout = page.getByTestId('header-title');
  const login = page.getByTestId('token-input');
  await layout.or(login).first().waitFor({ timeout: 30_000 });
  if (await login.count()) await signIn(page, token);
}

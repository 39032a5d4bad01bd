// The road the product exists for, in the real window: sign in, make a unit,
// stage two PDFs through the file input, run them through the service
// stand-in, read the workbook back, export it, see both files in the ledger
// and open one through a recording xdg-open, purge the unit. Run inside a
// private keyring under Xvfb.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { makePdf, paddedPdf } from '../../tools/service-stand-in/pdf.mjs';
import { DEMO_TOKEN, fakePrograms, startStandIn } from '../e2e/signed_in.mjs';
import { startDriver } from './webdriver.mjs';

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');
const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-extraction-'));
const dataHome = join(home, 'data');
const appData = join(dataHome, 'com.halvene.tessarine');
const desktop = join(home, 'Desktop');
// Known programs for both types (no environment dialog); xdg-open records.
const programs = fakePrograms();
const UNIT = 'Road Test';
let driver;
let standIn;
let window;

const pdf = (number, total) => makePdf([[`Invoice Number: ${number}`, `Total Amount: ${total}`]]);
const files = { first: join(home, 'first invoice.pdf'), second: join(home, 'second.pdf'), big: join(home, 'big.pdf') };

const history = () =>
  JSON.parse(execFileSync('sqlite3', ['-json', '-readonly', join(appData, 'local.db'), 'SELECT * FROM extraction_history ORDER BY id'], { encoding: 'utf8' }) || '[]');
const readWorkbook = (path) =>
  JSON.parse(execFileSync('/usr/bin/python3', [join(sourceDir, 'tests/workbook/read_xlsx.py'), path], { encoding: 'utf8' })).rows;

before(async () => {
  mkdirSync(desktop, { recursive: true });
  writeFileSync(files.first, pdf('R-1', '5.00'));
  writeFileSync(files.second, pdf('R-2', '6.00'));
  standIn = await startStandIn();
  driver = await startDriver({
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(home, 'config'),
    ...programs.env,
  });
  window = await driver.newSession(process.env.TESSARINE_AUTOMATION_BIN);
  // The 200 MB case waits minutes inside one script.
  await window.post('/timeouts', { script: 600_000 });
});

// Loads the page again (the root then reads the unit list afresh) and waits
// for the sign-in from the keyring.
async function reload() {
  await window.run('setTimeout(() => location.reload(), 50); return true;');
  await new Promise((r) => setTimeout(r, 1000));
  await window.waitFor('[data-testid=unit]', 30_000);
}

after(async () => {
  await window?.run(`await window.__TESSARINE_IPC__.invoke('plugin:credentials|clear');`).catch(() => {});
  await window?.delete('/window').catch(() => {});
  driver?.stop();
  await standIn?.stop();
  programs.remove();
  rmSync(home, { recursive: true, force: true });
});

const text = (selector) => window.run(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);

// Waits for the toast and answers its two lines, read in one go in the page.
async function toast() {
  return window.run(`
    for (let i = 0; i < 3000; i++) {
      const t = document.querySelector('[data-testid=toast]');
      if (t) {
        const shown = { title: t.querySelector('[data-testid=toast-title]').textContent, desc: t.querySelector('[data-testid=toast-desc]').textContent };
        t.querySelector('[data-testid=toast-close]').click();
        return shown;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    return null;`);
}

test('the main road: sign in, a unit, two PDFs, run, workbook, export, open, purge', async () => {
  await window.waitFor('[data-testid=token-input]');
  await window.type('[data-testid=token-input]', `${DEMO_TOKEN}\uE007`);
  await window.waitFor('[data-testid=balance]');

  // The unit through the sidebar's dialog, which opens its deck.
  await window.click('[data-testid=create-unit]');
  await window.waitFor('[data-testid=create-unit-dialog]');
  await window.type('[data-testid=unit-name]', UNIT);
  await window.click('[data-testid=create-unit-submit]');
  await window.waitFor('[data-testid=drop-zone]', 30_000);
  await toast(); // the dialog's own notice
  const unitId = Number(execFileSync('sqlite3', [join(appData, 'local.db'), 'SELECT max(id) FROM projects'], { encoding: 'utf8' }).trim());
  assert.equal(await text('[data-testid=unit-title]'), UNIT);

  // A file dropped outside the zone stays the page's: the window keeps the interface.
  const refused = await window.run(`
    const data = new DataTransfer();
    data.items.add(new File(['%PDF'], 'stray.pdf', { type: 'application/pdf' }));
    return !document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));`);
  assert.equal(refused, true);

  await window.type('[data-testid=pdf-input]', `${files.first}\n${files.second}`);
  const staged = await window.run(`return [...document.querySelectorAll('[data-testid=staged-name]')].map((e) => e.textContent);`);
  assert.deepEqual(staged, ['first invoice.pdf', 'second.pdf']);

  await window.click('[data-testid=run-button]');
  assert.deepEqual(await toast(), { title: 'Extraction Completed', desc: 'All documents were processed and spreadsheet rows were appended.' });
  const rows = history();
  assert.deepEqual(rows.map((r) => [r.project_id, r.filename, r.units_consumed]), [
    [unitId, 'first invoice.pdf', 400],
    [unitId, 'second.pdf', 400],
  ]);
  for (const row of rows) assert.ok(existsSync(row.file_save_path) && existsSync(row.result_save_path));
  const workbook = join(appData, 'HalveneApp', `${UNIT}.xlsx`);
  const book = readWorkbook(workbook);
  assert.deepEqual(book[0], ['Invoice Number', 'Total Amount']);
  assert.deepEqual(book.slice(1).map((r) => r[0]).sort(), ['R-1', 'R-2']);

  await window.click('[data-testid=export-button]');
  const report = join(desktop, `${UNIT}_Report.xlsx`);
  for (let i = 0; i < 50 && !existsSync(report); i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(readFileSync(report), readFileSync(workbook));

  // Both files stand in the ledger, newest first; opening one hands its
  // path, whole, to the desktop's opener.
  await window.click('[data-testid=tab-history]');
  await window.waitFor('[data-testid=ledger-row]');
  const listed = await window.run(`return [...document.querySelectorAll('[data-testid=ledger-filename]')].map((e) => e.textContent);`);
  assert.deepEqual([...listed].sort(), ['first invoice.pdf', 'second.pdf']);
  await window.run(`[...document.querySelectorAll('[data-testid=ledger-row]')].find((r) => r.textContent.includes('first invoice.pdf')).querySelector('[data-testid=open-pdf]').click();`);
  for (let i = 0; i < 50 && programs.opened().length === 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(programs.opened(), [rows[0].file_save_path]);

  await window.click('[data-testid=unit]');
  await window.waitFor('[data-testid=delete-unit]');
  await window.click('[data-testid=delete-unit]');
  await window.waitFor('[data-testid=confirm-dialog]');
  await window.run(`[...document.querySelectorAll('[data-testid=confirm-dialog] button')].find((b) => b.textContent === 'Proceed').click();`);
  assert.deepEqual(await toast(), { title: 'Unit Purged', desc: 'The extraction unit files were removed successfully.' });
  await window.waitFor('[data-testid=standby-card]');
  assert.equal(existsSync(join(appData, 'projects', String(unitId))), false);
  assert.equal(existsSync(workbook), false);
  assert.deepEqual(history(), []);
  assert.equal(existsSync(report), true);
});

test('a PDF of 200 MB goes through the window to the service and into the unit folder whole', async () => {
  writeFileSync(files.big, paddedPdf(pdf('BIG-1', '1.00'), 200 * 1024 * 1024));
  await window.run(`
    const ipc = window.__TESSARINE_IPC__;
    const db = await ipc.invoke('plugin:sql|load', { db: 'sqlite:local.db' });
    await ipc.invoke('plugin:sql|execute', { db, query: 'INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)', values: ['Big', 'HalveneApp\\\\Big.xlsx', null] });`);
  await reload();
  await window.click('[data-testid=unit]');
  await window.waitFor('[data-testid=drop-zone]');
  await window.type('[data-testid=pdf-input]', files.big);
  await window.click('[data-testid=run-button]');
  const shown = await window.run(`
    for (let i = 0; i < 2400; i++) {
      const t = document.querySelector('[data-testid=toast-title]');
      if (t) return t.textContent;
      await new Promise((r) => setTimeout(r, 100));
    }
    return null;`);
  assert.equal(shown, 'Extraction Completed');
  const [row] = history();
  assert.equal(row.filename, 'big.pdf');
  assert.equal(statSync(row.file_save_path).size, statSync(files.big).size);
  assert.deepEqual(readWorkbook(join(appData, 'HalveneApp', 'Big.xlsx')).slice(1), [['BIG-1', '1.00']]);
});

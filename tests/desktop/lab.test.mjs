// The Intelligence Lab in the real window: a logic trained from a PDF and a
// spreadsheet set on the page's file inputs through WebDriver (the
// spreadsheet read by the Lab's worker inside WebKitGTK), then a model
// installed from the marketplace. Run inside a private keyring under Xvfb.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { makePdf } from '../../tools/service-stand-in/pdf.mjs';
import { DEMO_TOKEN, fakePrograms, startStandIn } from '../e2e/signed_in.mjs';
import { xlsxByXlsxWriter } from '../fixtures/spreadsheets.mjs';
import { startDriver } from './webdriver.mjs';

const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-lab-'));
const dataHome = join(home, 'data');
// Both programs known, so the environment dialog stays away.
const programs = fakePrograms();
let driver;
let standIn;

const logics = () =>
  JSON.parse(execFileSync('sqlite3', ['-json', '-readonly', join(dataHome, 'com.halvene.tessarine/local.db'), 'SELECT name, json_rules FROM schemas ORDER BY id'], { encoding: 'utf8' }) || '[]');

before(async () => {
  standIn = await startStandIn();
  driver = await startDriver({ ...process.env, ...programs.env, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(home, 'config') });
});

after(async () => {
  driver?.stop();
  await standIn?.stop();
  programs.remove();
  rmSync(home, { recursive: true, force: true });
});

test('train a logic from a PDF and a spreadsheet, then install a model', async () => {
  const pdf = join(home, 'invoice.pdf');
  const sheet = join(home, 'ledger.xlsx');
  writeFileSync(pdf, makePdf([['Invoice Number: INV-7', 'Date: 2025-01-31', 'Total: 99.00']]));
  writeFileSync(sheet, xlsxByXlsxWriter([[0, 0, 'Invoice Number'], [0, 1, ' Date '], [0, 2, 'Total'], [1, 0, 'INV-7']]));

  const window = await driver.newSession(process.env.TESSARINE_AUTOMATION_BIN);
  try {
    await window.waitFor('[data-testid=token-input]');
    await window.type('[data-testid=token-input]', `${DEMO_TOKEN}\uE007`);
    await window.waitFor('[data-testid=balance]');
    await window.click('[data-testid=tab-lab]');
    await window.waitFor('[data-testid=lab-logic]');

    await window.type('[data-testid=sample-pdf-input]', pdf);
    await window.type('[data-testid=sample-excel-input]', sheet);
    await window.waitFor('[data-testid=sample-excel] [data-testid=loaded]');
    await window.type('[data-testid=logic-name]', ' Window Logic');
    await window.click('[data-testid=train]');
    await window.waitFor('[data-testid=toast-title]', 30_000);
    assert.equal(await window.run(`return document.querySelector('[data-testid=toast-title]').textContent;`), 'Logic Trained!');

    // The worker read the headers inside the web view.
    const [training] = (await standIn.state()).requests.filter((r) => r.action === 'process');
    assert.match(training.prompt, /column headers: \[Invoice Number, Date, Total\]\. /);
    const trained = logics().find((l) => l.name === 'New Intelligence Logic Window Logic');
    assert.ok(trained, JSON.stringify(logics().map((l) => l.name)));
    assert.match(trained.json_rules, /"Invoice Number"/);

    await window.click('[data-testid=toast-close]');
    await window.click('[data-testid=panel-tab-marketplace]');
    await window.waitFor('[data-testid=model]');
    await window.click('[data-testid=model] [data-testid=install-model]');
    await window.waitFor('[data-testid=toast-title]', 30_000);
    assert.equal(await window.run(`return document.querySelector('[data-testid=toast-title]').textContent;`), 'Model Installed!');
    assert.ok(logics().some((l) => l.name === '[MKT] Purchase Order Lines'));

    // The window as the user sees it now: "My Logic" with both new logics.
    await window.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    const screenshots = join(dirname(process.env.TESSARINE_AUTOMATION_BIN), 'screenshots');
    mkdirSync(screenshots, { recursive: true });
    writeFileSync(join(screenshots, 'lab-window.png'), Buffer.from(await window.get('/screenshot'), 'base64'));
  } finally {
    await window.delete('/window');
  }
});

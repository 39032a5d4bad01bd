// The Intelligence Lab in Debian's chromium against the real loopback host,
// with the service stand-in: training (with the spreadsheet reader's worker
// and its limits), the logic library and the marketplace. Screenshots of the
// Lab's views land in the build folder's screenshots/.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { makePdf } from '../../tools/service-stand-in/pdf.mjs';
import { longParsingXlsx, passwordProtectedXlsx, prototypePollutingXlsx, xlsOf, xlsxByXlsxWriter } from '../fixtures/spreadsheets.mjs';
import { invoke, launchBrowser, openPage, serveBinary, startHost, tempDir } from './harness.mjs';
import { DEMO_TOKEN, fakePrograms, signIn, sqliteJson, startStandIn, suitePart } from './signed_in.mjs';

// The Lab's texts, written out apart from the code as the user reads them.
const T = {
  train: 'Train Extraction Logic Unit',
  update: 'Update Intelligence Logic',
  training: 'Analyzing Samples & Synchronizing Model...',
  defaultName: 'New Intelligence Logic',
  trained: 'Logic Trained!',
  trainedDesc: 'Extraction logic has been generated and saved to your local lab.',
  trainingError: 'Training Error',
  nameRequired: 'Name Required',
  nameRequiredDesc: 'Please provide a name for this intelligence logic.',
  noSample: 'Please upload both a PDF sample and a matching Excel result to train the model.',
  invalid: 'Invalid server response. Please ensure your backend is updated and deployed.',
  refused: 'Failed to process training samples.',
  renamed: 'Logic Renamed!',
  renamedDesc: 'Trained logic unit renamed successfully.',
  installed: 'Model Installed!',
  downloadFailed: 'Download Failed',
  networkError: 'Network Error',
  unreachable: 'Failed to connect to marketplace server.',
  marketNetwork: 'Network error loading marketplace.',
  submitted: 'Submitted!',
  submittedDesc: 'Your logic has been submitted for admin review and pricing.',
  uploadFailed: 'Upload Failed',
  headersLog: 'Failed to parse reference Excel headers:',
  trainingLog: 'Intelligence Training Failed:',
  nonJsonLog: 'Server returned non-JSON response:',
  tooSlow: 'Reading the spreadsheet took longer than 5 seconds and was stopped.',
  tooLarge: 'The spreadsheet is larger than 50 MB and was not read.',
};

const screenshots = join(dirname(serveBinary), 'screenshots');
const INVOICE = makePdf([['ACME Supplies Ltd', 'Invoice Number: INV-2041', 'Date: 2025-01-31', 'Total: 1,250.00']]);
const pdfFile = (name = 'invoice.pdf') => ({ name, mimeType: 'application/pdf', buffer: INVOICE });
const sheetFile = (name, buffer) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(buffer) });
const LEDGER = () => sheetFile('ledger.xlsx', xlsxByXlsxWriter([[0, 0, ' Date '], [0, 2, 'Vendor'], [0, 3, 42], [1, 0, 'x']]));
const csv = (name, text) => sheetFile(name, Buffer.from(text, 'utf8'));

// Both programs known, so the environment dialog never covers the Lab.
const programs = fakePrograms();
let standIn;
let browser;
let host;
let view;

const page = () => view.page;
const db = () => join(host.appData, 'local.db');
const logicRows = () => sqliteJson(db(), 'SELECT id, name, json_rules, created_at FROM schemas ORDER BY id');
const processRequests = async () => (await standIn.state()).requests.filter((r) => r.action === 'process');
const lastPrompt = async () => (await processRequests()).at(-1).prompt;
const listNames = () => page().getByTestId('lab-logic-name').allTextContents();

// A fresh Lab: the view is discarded on leaving its tab.
async function openLab() {
  await page().getByTestId('tab-home').click();
  await page().getByTestId('tab-lab').click();
  await page().getByTestId('view-lab').waitFor();
  await page().getByTestId('lab-logic').first().waitFor();
}

async function setSample(index, { pdf, excel }) {
  const card = page().getByTestId('sample').nth(index);
  if (pdf) await card.getByTestId('sample-pdf-input').setInputFiles(pdf);
  if (excel) await card.getByTestId('sample-excel-input').setInputFiles(excel);
}

// Waits for the toast titled `title`, reads it and closes it.
async function takeToast(title) {
  const toast = page().getByTestId('toast').filter({ has: page().getByTestId('toast-title').getByText(title, { exact: true }) });
  await toast.waitFor({ timeout: 30_000 });
  const desc = await toast.getByTestId('toast-desc').textContent();
  await toast.getByTestId('toast-close').click();
  return desc;
}

async function trainAndWait(title) {
  await page().getByTestId('train').click();
  return takeToast(title);
}

// Counts the workers the page makes and ends.
function watchWorkers() {
  return page().evaluate(() => {
    const Native = window.Worker;
    const counts = { made: 0, ended: 0 };
    window.__workers = counts;
    window.Worker = class extends Native {
      constructor(...args) {
        super(...args);
        counts.made += 1;
      }
      terminate() {
        counts.ended += 1;
        super.terminate();
      }
    };
  });
}
const workerCounts = () => page().evaluate(() => ({ ...window.__workers }));

async function shoot(name) {
  mkdirSync(screenshots, { recursive: true });
  await page().mouse.move(0, 0);
  await page().screenshot({ path: join(screenshots, `${name}.png`) });
}

async function startSignedIn() {
  host = await startHost({ env: programs.env });
  view = await openPage(host.url, { browser });
  await view.page.setViewportSize({ width: 1200, height: 800 });
  await signIn(view.page);
}

// The token outlives the host in the credential store: each section signs in
// afresh.
async function stopHost() {
  if (view) await invoke(view.page, 'plugin:credentials|clear');
  await view?.close();
  await host?.stop();
}

before(async () => {
  standIn = await startStandIn();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await standIn?.stop();
  programs.remove();
});
afterEach(() => standIn.control({ reset: true }));

describe('training', { concurrency: false, ...suitePart(1) }, () => {
  before(startSignedIn);
  after(stopHost);

  test('the Lab opens with one empty card, the default name and the seeded logic', async () => {
    await openLab();
    const p = page();
    assert.equal(await p.getByTestId('sample').count(), 1);
    assert.equal(await p.getByTestId('remove-sample').count(), 0);
    assert.equal(await p.getByTestId('loaded').count(), 0);
    assert.equal(await p.getByTestId('logic-name').inputValue(), T.defaultName);
    assert.equal(await p.getByTestId('rename').count(), 0);
    assert.equal(await p.getByTestId('train').textContent(), T.train);
    assert.equal(await p.getByTestId('logic-count').textContent(), 'Trained Logic Units (1)');
    assert.deepEqual(await listNames(), ['Default Invoice Logic']);
    // The stored UTC time, shown as the local calendar date in the short form.
    const [row] = logicRows();
    const expected = await p.evaluate((t) => new Date(`${t.replace(' ', 'T')}Z`).toLocaleDateString(), row.created_at);
    assert.equal(await p.getByTestId('lab-logic-date').textContent(), expected);
    assert.equal(await p.getByTestId('sample-pdf-input').getAttribute('accept'), '.pdf');
    assert.equal(await p.getByTestId('sample-excel-input').getAttribute('accept'), '.xlsx,.xls,.csv');
  });

  test('cards are added, marked "Loaded" per file, and removed down to one', async () => {
    const p = page();
    await p.getByTestId('add-sample').click();
    await p.getByTestId('add-sample').click();
    const ids = await p.getByTestId('sample').evaluateAll((cards) => cards.map((c) => c.dataset.sampleId));
    assert.equal(new Set(ids).size, 3);
    for (const id of ids) assert.match(id, /^[0-9a-z]{1,9}$/);
    assert.equal(await p.getByTestId('remove-sample').count(), 3);

    await setSample(1, { pdf: pdfFile() });
    assert.equal(await p.getByTestId('sample').nth(1).getByTestId('loaded').count(), 1);
    await setSample(1, { excel: LEDGER() });
    assert.equal(await p.getByTestId('sample').nth(1).getByTestId('loaded').count(), 2);

    await p.getByTestId('sample').nth(0).hover();
    await p.getByTestId('sample').nth(0).getByTestId('remove-sample').click();
    assert.deepEqual(await p.getByTestId('sample').evaluateAll((cards) => cards.map((c) => c.dataset.sampleId)), ids.slice(1));
    // The loaded card moved up with its files.
    assert.equal(await p.getByTestId('sample').nth(0).getByTestId('loaded').count(), 2);
    await p.getByTestId('sample').nth(1).getByTestId('remove-sample').click();
    assert.equal(await p.getByTestId('sample').count(), 1);
    assert.equal(await p.getByTestId('remove-sample').count(), 0);
    await shoot('lab');
  });

  test('two samples where only the second is complete: the second is sent, with bypass=0 and its headers', async () => {
    await openLab();
    const p = page();
    await p.getByTestId('add-sample').click();
    await setSample(0, { pdf: pdfFile('first-only.pdf') });
    await setSample(1, { pdf: pdfFile('second.pdf'), excel: LEDGER() });
    await p.getByTestId('logic-name').fill('  Retail Invoice Logic v1  ');
    // Held back so that the training state can be seen.
    await standIn.control({ delayMs: 1500, actions: ['process'] });
    await p.getByTestId('train').click();
    await p.getByTestId('train').getByText(T.training).waitFor();
    assert.equal(await p.getByTestId('train').isDisabled(), true);
    assert.equal(await takeToast(T.trained), T.trainedDesc);
    assert.equal(await p.getByTestId('train').textContent(), T.train);

    const [request] = await processRequests();
    assert.equal(request.fileName, 'second.pdf');
    assert.deepEqual(request.parts, ['file', 'prompt']);
    assert.equal(new URLSearchParams(request.query).get('bypass'), '0');
    assert.ok(request.query.endsWith('&bypass=0'), request.query);
    assert.match(request.prompt, /column headers: \[Date, Vendor, 42\]\. Please design/);

    const rows = logicRows();
    assert.equal(rows.length, 2);
    assert.equal(rows[1].name, 'Retail Invoice Logic v1');
    // The model's prose around the object is dropped.
    const rules = rows[1].json_rules;
    assert.ok(rules.startsWith('{') && rules.endsWith('}'), rules);
    assert.ok(rules.indexOf('"Date"') < rules.indexOf('"Vendor"') && rules.indexOf('"Vendor"') < rules.indexOf('"42"'), rules);
    assert.equal(JSON.parse(rules).type, 'array');
    // The new logic is listed first and not selected; the form is kept.
    assert.deepEqual((await listNames())[0], 'Retail Invoice Logic v1');
    assert.equal(await p.locator('[data-testid=lab-logic][aria-selected=true]').count(), 0);
    assert.equal(await p.getByTestId('logic-name').inputValue(), '  Retail Invoice Logic v1  ');
    assert.equal(await p.getByTestId('loaded').count(), 3);
  });

  test('training twice without a selection makes two logics of the same name', async () => {
    await trainAndWait(T.trained);
    const rows = logicRows().filter((r) => r.name === 'Retail Invoice Logic v1');
    assert.equal(rows.length, 2);
  });

  test('training with a selection updates that logic in place: no new row, same id, time and place', async () => {
    const p = page();
    const before = logicRows();
    const target = before.find((r) => r.name === 'Default Invoice Logic');
    const namesBefore = await listNames();
    const place = namesBefore.indexOf('Default Invoice Logic');
    await p.locator(`[data-testid=lab-logic][data-logic-id="${target.id}"]`).click();
    assert.equal(await p.getByTestId('logic-name').inputValue(), 'Default Invoice Logic');
    assert.equal(await p.getByTestId('train').textContent(), T.update);
    await p.getByTestId('rename').waitFor();

    await p.getByTestId('logic-name').fill('Invoices Retrained');
    await trainAndWait(T.trained);
    const after = logicRows();
    assert.equal(after.length, before.length);
    const updated = after.find((r) => r.id === target.id);
    assert.equal(updated.name, 'Invoices Retrained');
    assert.equal(updated.created_at, target.created_at);
    assert.notEqual(updated.json_rules, target.json_rules);
    assert.equal((await listNames())[place], 'Invoices Retrained');
    // The selection stays.
    assert.equal(await p.locator('[data-testid=lab-logic][aria-selected=true]').getAttribute('data-logic-id'), String(target.id));
    assert.equal(await p.getByTestId('train').textContent(), T.update);
  });

  test('a blank name is refused before anything is sent', async () => {
    await openLab();
    const p = page();
    await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
    await p.getByTestId('logic-name').fill('   ');
    assert.equal(await trainAndWait(T.nameRequired), T.nameRequiredDesc);
    assert.deepEqual(await processRequests(), []);
  });

  test('no card holding both files: the training error, and nothing sent', async () => {
    await openLab();
    await setSample(0, { pdf: pdfFile() });
    assert.equal(await trainAndWait(T.trainingError), T.noSample);
    assert.ok(view.console.some((l) => l.startsWith(`error: ${T.trainingLog}`)), view.console.join('\n'));
    assert.deepEqual(await processRequests(), []);
  });

  const failures = [
    ['the service refuses with an error text', { mode: 'refuse', refuseMessage: 'Insufficient balance.' }, 'Insufficient balance.'],
    ['the service refuses without a text', { answer: { text: '{"success":false}' } }, T.refused],
    ['the answer is not JSON', { mode: 'non-json' }, T.invalid, T.nonJsonLog],
    ['the answer is empty', { answer: { text: '' } }, T.invalid, T.nonJsonLog],
    ['status "error" with success true', { answer: { text: '{"success":true,"status":"error","message":"Model offline."}' } }, 'Model offline.'],
    ['the service cannot be reached', { mode: 'drop' }, 'Failed to fetch'],
  ];
  for (const [name, setup, shown, extraLog] of failures) {
    test(`${name}: "${shown}", nothing saved`, async () => {
      await openLab();
      await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
      const before = logicRows();
      await standIn.control({ ...setup, actions: ['process'] });
      const lines = view.console.length;
      assert.equal(await trainAndWait(T.trainingError), shown);
      assert.deepEqual(logicRows(), before);
      const logged = view.console.slice(lines);
      assert.ok(logged.some((l) => l.startsWith(`error: ${T.trainingLog}`)), logged.join('\n'));
      if (extraLog) assert.ok(logged.some((l) => l.startsWith(`error: ${extraLog}`)), logged.join('\n'));
      assert.equal(await page().getByTestId('train').isDisabled(), false);
    });
  }

  test('a training that outlives the Lab still saves and reports', async () => {
    await openLab();
    await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
    await page().getByTestId('logic-name').fill('Left Behind');
    await standIn.control({ delayMs: 1500, actions: ['process'] });
    await page().getByTestId('train').click();
    await page().getByTestId('tab-home').click();
    assert.equal(await takeToast(T.trained), T.trainedDesc);
    assert.equal(logicRows().filter((r) => r.name === 'Left Behind').length, 1);
  });

  test('a name of 2,000 characters is saved whole and drawn on one line', async () => {
    const long = `Logic ${'x'.repeat(1994)}`;
    await openLab();
    await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
    await page().getByTestId('logic-name').fill(long);
    await trainAndWait(T.trained);
    assert.equal(logicRows().filter((r) => r.name === long).length, 1);
    const drawn = await page().getByTestId('lab-logic-name').first().evaluate((e) => ({ cut: e.scrollWidth > e.clientWidth, height: e.clientHeight }));
    assert.equal(drawn.cut, true);
    assert.ok(drawn.height < 24, JSON.stringify(drawn));
    assert.equal(Math.round((await page().getByTestId('logic-panel').boundingBox()).width), 320);
  });

  test('an answer with success and no choices saves the rules "{}"', async () => {
    await openLab();
    await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
    await page().getByTestId('logic-name').fill('Empty Answer');
    await standIn.control({ answer: { text: '{"success":true}' }, actions: ['process'] });
    await trainAndWait(T.trained);
    assert.equal(logicRows().find((r) => r.name === 'Empty Answer').json_rules, '{}');
  });
});

describe('a logic that vanishes while it trains', { concurrency: false, ...suitePart(1) }, () => {
  before(startSignedIn);
  after(stopHost);

  const logicRow = (id) => page().locator(`[data-testid=lab-logic][data-logic-id="${id}"]`);
  // Deleted in this Lab, the selection goes with it; deleted elsewhere (as
  // another window would), the selection still names it and follows the save.
  const cases = [
    [
      'deleted in the Lab',
      async (id) => {
        page().once('dialog', (d) => d.accept());
        await logicRow(id).getByTestId('delete-logic').click();
        await logicRow(id).waitFor({ state: 'detached' });
      },
      { selected: false, button: T.train },
    ],
    [
      'deleted by another window',
      async (id) => {
        const done = await invoke(page(), 'plugin:sql|execute', { db: 'sqlite:local.db', query: 'DELETE FROM schemas WHERE id = ?', values: [id] });
        assert.equal(done.ok && done.value[0], 1, JSON.stringify(done));
      },
      { selected: true, button: T.update },
    ],
  ];
  for (const [name, remove, outcome] of cases) {
    test(`${name}: the trained rules are saved as a new logic, and the toast tells the truth`, async () => {
      const made = await invoke(page(), 'plugin:sql|execute', {
        db: 'sqlite:local.db',
        query: 'INSERT INTO schemas (name, json_rules) VALUES (?, ?)',
        values: [`Doomed ${name}`, '{"type":"array"}'],
      });
      assert.equal(made.ok, true, JSON.stringify(made));
      await openLab();
      await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
      const doomed = logicRows().find((r) => r.name === `Doomed ${name}`);
      await logicRow(doomed.id).click();
      const newName = `Retrained ${name}`;
      await page().getByTestId('logic-name').fill(newName);

      // The training's answer is held back until the logic is gone.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      let arrived;
      const reached = new Promise((resolve) => (arrived = resolve));
      const isTraining = (url) => url.searchParams.get('action') === 'process';
      await page().route(isTraining, async (route) => {
        arrived();
        await held;
        await route.continue();
      });
      try {
        await page().getByTestId('train').click();
        await reached;
        await remove(doomed.id);
        release();
        assert.equal(await takeToast(T.trained), T.trainedDesc);
      } finally {
        release();
        await page().unroute(isTraining);
      }

      const rows = logicRows();
      assert.equal(rows.some((r) => r.id === doomed.id), false);
      const saved = rows.filter((r) => r.name === newName);
      assert.equal(saved.length, 1, JSON.stringify(rows));
      assert.equal(JSON.parse(saved[0].json_rules).type, 'array');
      assert.ok(saved[0].id > doomed.id);
      await logicRow(saved[0].id).waitFor();
      assert.equal(await logicRow(saved[0].id).getAttribute('aria-selected'), String(outcome.selected));
      assert.equal(await page().getByTestId('train').textContent(), outcome.button);
    });
  }
});

describe('the spreadsheet reader', { concurrency: false, ...suitePart(2) }, () => {
  before(startSignedIn);
  after(stopHost);

  const HINT = (name) => `The target output format is defined by the reference file: "${name}". `;

  // Each file is read in a worker of its own that is ended afterwards; a
  // file it cannot read leaves the warning, and the training goes on with
  // the spreadsheet's name.
  const cases = [
    ['a .csv with a byte-order mark', () => csv('bom.csv', '\ufeffDate,Vendor,Total\n1,2,3'), { headers: 'Date, Vendor, Total' }],
    ['a legacy .xls', () => sheetFile('old.xls', xlsOf([['Invoice No', 'Amount'], ['A-1', 5]])), { headers: 'Invoice No, Amount' }],
    ['a .csv whose first row is blank', () => csv('blank.csv', '\nDate,Vendor\n'), { hint: true }],
    ['an empty file', () => csv('empty.xlsx', ''), { hint: true }],
    ['a password-protected workbook', () => sheetFile('locked.xlsx', passwordProtectedXlsx()), { hint: true, warning: 'password-protected' }],
    ['a PDF renamed to .xlsx', () => sheetFile('renamed.xlsx', INVOICE), { hint: true, warning: 'not a spreadsheet' }],
    ['a picture renamed to .csv', () => sheetFile('logo.csv', Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex')), { hint: true, warning: 'PNG' }],
    ['a package cut after its first bytes, which sets the reader looping', () => sheetFile('cut.xlsx', xlsxByXlsxWriter([[0, 0, 'Date']]).subarray(0, 200)), { hint: true, warning: T.tooSlow }],
    // Only the first rows are read: a long sheet gives its header well
    // within the limit.
    ['a package of a million rows', () => sheetFile('million.xlsx', longParsingXlsx()), { headers: 'Date, Vendor, Total' }],
  ];
  for (const [name, make, outcome] of cases) {
    test(`${name}: ${outcome.hint ? 'the file-name hint' : `[${outcome.headers}]`}`, async () => {
      await openLab();
      await watchWorkers();
      const excel = make();
      await setSample(0, { pdf: pdfFile(), excel });
      const lines = view.console.length;
      const started = Date.now();
      await trainAndWait(T.trained);
      const prompt = await lastPrompt();
      if (outcome.hint) assert.ok(prompt.includes(HINT(excel.name)), prompt);
      else assert.ok(prompt.includes(`column headers: [${outcome.headers}]. `), prompt);
      assert.deepEqual(await workerCounts(), { made: 1, ended: 1 });
      const warnings = view.console.slice(lines).filter((l) => l.startsWith(`warning: ${T.headersLog}`));
      if (outcome.warning) {
        assert.equal(warnings.length, 1, view.console.slice(lines).join('\n'));
        assert.ok(warnings[0].includes(outcome.warning), warnings[0]);
      }
      // A reader that hangs is stopped at its limit, not waited for.
      if (outcome.warning === T.tooSlow) assert.ok(Date.now() - started < 20_000);
    });
  }

  test('a workbook naming a cell "__proto__" leaves the page\'s Object.prototype clean', async () => {
    await openLab();
    await watchWorkers();
    await setSample(0, { pdf: pdfFile(), excel: sheetFile('crafted.xlsx', prototypePollutingXlsx()) });
    await trainAndWait(T.trained);
    assert.ok((await lastPrompt()).includes('column headers: [Date, Vendor]. '));
    const clean = await page().evaluate(() => !Object.prototype.hasOwnProperty.call(Object.prototype, 'c') && {}.c === undefined);
    assert.equal(clean, true);
    assert.deepEqual(await workerCounts(), { made: 1, ended: 1 });
  });

  test('a 60 MB spreadsheet is refused unread: no worker, the warning, the file-name hint', async () => {
    const folder = tempDir('big-sheet');
    try {
      const big = join(folder, 'huge.csv');
      writeFileSync(big, Buffer.alloc(60 * 1024 * 1024, 'Date,Vendor\n'));
      await openLab();
      await watchWorkers();
      await setSample(0, { pdf: pdfFile() });
      await page().getByTestId('sample-excel-input').setInputFiles(big);
      const lines = view.console.length;
      await trainAndWait(T.trained);
      assert.ok((await lastPrompt()).includes(HINT('huge.csv')));
      assert.deepEqual(await workerCounts(), { made: 0, ended: 0 });
      assert.ok(view.console.slice(lines).some((l) => l.startsWith(`warning: ${T.headersLog}`) && l.includes(T.tooLarge)), view.console.join('\n'));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('logic library', { concurrency: false, ...suitePart(3) }, () => {
  before(startSignedIn);
  after(stopHost);

  // Three logics: the seeded one and two trained ones, newest first.
  async function threeLogics() {
    await openLab();
    await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
    for (const name of ['Alpha Logic', 'Beta Logic']) {
      await page().getByTestId('logic-name').fill(name);
      await trainAndWait(T.trained);
    }
  }

  const row = (name) => page().getByTestId('lab-logic').filter({ has: page().getByTestId('lab-logic-name').getByText(name, { exact: true }) });

  test('rename keeps the logic\'s id, time, rules and place; a blank name is refused', async () => {
    await threeLogics();
    const p = page();
    const before = logicRows();
    const places = await listNames();
    await row('Alpha Logic').click();
    await p.getByTestId('logic-name').fill('   ');
    await p.getByTestId('rename').click();
    assert.equal(await takeToast(T.nameRequired), T.nameRequiredDesc);

    await p.getByTestId('logic-name').fill(' Alpha Renamed ');
    await p.getByTestId('rename').click();
    assert.equal(await takeToast(T.renamed), T.renamedDesc);
    const alpha = before.find((r) => r.name === 'Alpha Logic');
    assert.deepEqual(logicRows().find((r) => r.id === alpha.id), { ...alpha, name: 'Alpha Renamed' });
    assert.equal((await listNames())[places.indexOf('Alpha Logic')], 'Alpha Renamed');
    assert.equal(await p.locator('[data-testid=lab-logic][aria-selected=true]').getAttribute('data-logic-id'), String(alpha.id));

    // The same name again is saved again.
    await p.getByTestId('rename').click();
    assert.equal(await takeToast(T.renamed), T.renamedDesc);
  });

  test('deleting a logic that is not selected keeps the form; declining keeps the logic', async () => {
    const p = page();
    await row('Alpha Renamed').click();
    await p.getByTestId('add-sample').click();
    const count = logicRows().length;

    p.once('dialog', (d) => d.dismiss());
    await row('Beta Logic').hover();
    await row('Beta Logic').getByTestId('delete-logic').click();
    assert.equal(logicRows().length, count);

    let question;
    p.once('dialog', (d) => {
      question = d.message();
      void d.accept();
    });
    await row('Beta Logic').getByTestId('delete-logic').click();
    await row('Beta Logic').waitFor({ state: 'detached' });
    assert.equal(question, 'Delete this trained logic? Projects using it will lose connection.');
    assert.equal(logicRows().length, count - 1);
    assert.equal(await p.getByTestId('logic-name').inputValue(), 'Alpha Renamed');
    assert.equal(await p.getByTestId('sample').count(), 2);
    assert.equal(await p.getByTestId('loaded').count(), 2);
    assert.equal(await p.getByTestId('train').textContent(), T.update);
  });

  test('deleting the selected logic resets the form', async () => {
    const p = page();
    p.once('dialog', (d) => d.accept());
    await row('Alpha Renamed').getByTestId('delete-logic').click();
    await row('Alpha Renamed').waitFor({ state: 'detached' });
    assert.equal(await p.getByTestId('sample').count(), 1);
    assert.equal(await p.getByTestId('loaded').count(), 0);
    assert.equal(await p.getByTestId('logic-name').inputValue(), T.defaultName);
    assert.equal(await p.getByTestId('rename').count(), 0);
    assert.equal(await p.getByTestId('train').textContent(), T.train);
  });

  test('"New Unit" drops the selection, the name and every chosen file', async () => {
    const p = page();
    await setSample(0, { pdf: pdfFile(), excel: LEDGER() });
    await p.getByTestId('lab-logic').first().click();
    await p.getByTestId('new-unit').click();
    assert.equal(await p.getByTestId('logic-name').inputValue(), T.defaultName);
    assert.equal(await p.getByTestId('loaded').count(), 0);
    assert.equal(await p.locator('[data-testid=lab-logic][aria-selected=true]').count(), 0);
  });

  test('deleting the only logic brings the seeded one back under a new id', async () => {
    const p = page();
    const ids = [];
    for (const logic of logicRows()) {
      ids.push(logic.id);
      if (logicRows().length === 1) break;
      p.once('dialog', (d) => d.accept());
      await p.locator(`[data-testid=lab-logic][data-logic-id="${logic.id}"]`).getByTestId('delete-logic').click();
      await p.locator(`[data-testid=lab-logic][data-logic-id="${logic.id}"]`).waitFor({ state: 'detached' });
    }
    const [only] = logicRows();
    p.once('dialog', (d) => d.accept());
    await p.locator(`[data-testid=lab-logic][data-logic-id="${only.id}"]`).getByTestId('delete-logic').click();
    await p.locator(`[data-testid=lab-logic][data-logic-id="${only.id}"]`).waitFor({ state: 'detached' });
    const [seeded] = logicRows();
    assert.equal(seeded.name, 'Default Invoice Logic');
    assert.ok(seeded.id > only.id);
    assert.deepEqual(await listNames(), ['Default Invoice Logic']);
    assert.equal(await p.getByTestId('logic-count').textContent(), 'Trained Logic Units (1)');
  });
});

describe('marketplace', { concurrency: false, ...suitePart(3) }, () => {
  before(startSignedIn);
  after(stopHost);

  const RULES = { type: 'array', items: { type: 'object', properties: { Item: { type: 'string' } } } };
  const CATALOGUE = [
    { id: 201, name: 'Owned Ledger', price: 99, description: 'Already bought.', downloads: 40, uploaded_by: 'ledger.team@halvene.test', json_rules: RULES },
    { id: 202, name: 'GST Invoice', price: '49.5', description: 'Indian GST invoices with tax lines.', downloads: 3, uploaded_by: 'tax.desk@halvene.test', json_rules: '{\n  "type": "array"\n}' },
    { id: 203, name: 'Purchase Order Lines', price: 0, description: '', downloads: 12, uploaded_by: 'ops', json_rules: RULES },
    { id: 204, name: 'Anonymous Receipts', price: 'soon', description: 'No publisher named.', json_rules: null },
  ];

  async function openMarket(setup = {}) {
    await standIn.control({ catalogue: CATALOGUE, owned: { [DEMO_TOKEN]: [201] }, ...setup });
    await openLab();
    await page().getByTestId('panel-tab-marketplace').click();
    await page().getByTestId('market-loading').waitFor({ state: 'detached' });
  }
  const card = (name) => page().getByTestId('model').filter({ has: page().getByTestId('model-name').getByText(name, { exact: true }) });
  const listRequests = async () => (await standIn.state()).requests.filter((r) => r.action === 'list_models').length;

  test('the list: badges, prices as text, publishers, counts and install buttons', async () => {
    await openMarket();
    const p = page();
    assert.deepEqual(await p.getByTestId('model-name').allTextContents(), CATALOGUE.map((m) => m.name));
    assert.deepEqual(await p.getByTestId('model-badge').allTextContents(), ['✓ Owned', '₹49.50', 'Free', 'Free']);
    assert.deepEqual(await p.getByTestId('install-model').allTextContents(), ['Re-download', 'Install', 'Install', 'Install']);
    assert.deepEqual(await p.getByTestId('model-downloads').allTextContents(), ['40 ↓', '3 ↓', '12 ↓', '↓']);
    assert.equal(await card('GST Invoice').getByTestId('model-publisher').textContent(), 'tax.desk');
    assert.equal(await card('GST Invoice').getByTestId('model-publisher').getAttribute('title'), 'tax.desk@halvene.test');
    assert.equal(await card('Purchase Order Lines').getByTestId('model-publisher').textContent(), 'ops');
    assert.equal(await card('Purchase Order Lines').getByTestId('model-description').count(), 0);
    assert.equal(await card('Anonymous Receipts').getByTestId('model-publisher').count(), 0);
    await shoot('lab-marketplace');
  });

  test('switching to "My Logic" and back asks for the list again', async () => {
    const before = await listRequests();
    await page().getByTestId('panel-tab-local').click();
    await page().getByTestId('panel-tab-marketplace').click();
    await page().getByTestId('market-loading').waitFor({ state: 'detached' });
    assert.equal(await listRequests(), before + 1);
  });

  test('installing a model twice stores two "[MKT] " logics, the rules as compact JSON, and says what was charged', async () => {
    await openMarket();
    const p = page();
    const count = logicRows().length;
    await card('Purchase Order Lines').getByTestId('install-model').click();
    assert.equal(await takeToast(T.installed), '"Purchase Order Lines" added to your Lab. Free!');
    // Back on "My Logic", the new logic listed first and not selected.
    assert.equal(await p.getByTestId('panel-tab-local').getAttribute('aria-selected'), 'true');
    assert.equal((await listNames())[0], '[MKT] Purchase Order Lines');
    assert.equal(await p.locator('[data-testid=lab-logic][aria-selected=true]').count(), 0);

    await p.getByTestId('panel-tab-marketplace').click();
    await p.getByTestId('market-loading').waitFor({ state: 'detached' });
    await card('Purchase Order Lines').getByTestId('install-model').click();
    assert.equal(await takeToast(T.installed), '"Purchase Order Lines" re-downloaded free — you already own this model.');
    const installed = logicRows().filter((r) => r.name === '[MKT] Purchase Order Lines');
    assert.equal(installed.length, 2);
    assert.equal(logicRows().length, count + 2);
    for (const r of installed) assert.equal(r.json_rules, JSON.stringify(RULES));

    await p.getByTestId('panel-tab-marketplace').click();
    await p.getByTestId('market-loading').waitFor({ state: 'detached' });
    await card('GST Invoice').getByTestId('install-model').click();
    assert.equal(await takeToast(T.installed), '"GST Invoice" added to your Lab. ₹49.50 charged.');
    assert.equal(logicRows().find((r) => r.name === '[MKT] GST Invoice').json_rules, '{\n  "type": "array"\n}');
  });

  test('installing an owned model re-downloads it free', async () => {
    await openMarket();
    await card('Owned Ledger').getByTestId('install-model').click();
    assert.equal(await takeToast(T.installed), '"Owned Ledger" re-downloaded free — you already own this model.');
  });

  test('rules arriving as null are stored as the text null', async () => {
    await openMarket();
    await card('Anonymous Receipts').getByTestId('install-model').click();
    await takeToast(T.installed);
    assert.equal(logicRows().find((r) => r.name === '[MKT] Anonymous Receipts').json_rules, 'null');
  });

  test('a model without an id is listed without an install button and never asked for', async () => {
    const idless = [
      { name: 'No Id', price: 5, description: 'The id is missing.' },
      { id: null, name: 'Null Id', price: 0 },
      { id: '', name: 'Empty Id', price: 0 },
    ];
    await openMarket({ catalogue: [...idless, CATALOGUE[2]] });
    const p = page();
    assert.deepEqual(await p.getByTestId('model-name').allTextContents(), ['No Id', 'Null Id', 'Empty Id', 'Purchase Order Lines']);
    for (const { name } of idless) assert.equal(await card(name).getByTestId('install-model').count(), 0, name);
    assert.equal(await card('No Id').getByTestId('model-description').textContent(), 'The id is missing.');

    // The one installable card installs alone.
    await standIn.control({ delayMs: 1500, actions: ['download_model'] });
    await card('Purchase Order Lines').getByTestId('install-model').click();
    await card('Purchase Order Lines').getByTestId('install-model').and(p.locator(':disabled')).waitFor();
    assert.equal(await p.locator('[data-testid=install-model]:disabled').count(), 1);
    assert.equal(await takeToast(T.installed), '"Purchase Order Lines" added to your Lab. Free!');
    const asked = (await standIn.state()).requests.filter((r) => r.action === 'download_model');
    assert.deepEqual(asked.map((r) => new URLSearchParams(r.query).get('model_id')), ['203']);
  });

  const installFailures = [
    ['a refusal with its message', { mode: 'refuse', refuseMessage: 'Insufficient balance for this model.' }, T.downloadFailed, 'Insufficient balance for this model.'],
    ['a refusal without a message', { answer: { text: '{"success":false}' } }, T.downloadFailed, 'Could not download model.'],
    ['an answer without data', { answer: { text: '{"success":true}' } }, T.networkError, T.unreachable],
    ['an answer that is not JSON', { mode: 'non-json' }, T.networkError, T.unreachable],
    ['a cut connection', { mode: 'drop' }, T.networkError, T.unreachable],
  ];
  for (const [name, setup, title, desc] of installFailures) {
    test(`an install meeting ${name}: "${title}", nothing stored`, async () => {
      await openMarket();
      const before = logicRows();
      await standIn.control({ ...setup, actions: ['download_model'] });
      await card('GST Invoice').getByTestId('install-model').click();
      assert.equal(await takeToast(title), desc);
      assert.deepEqual(logicRows(), before);
      assert.equal(await page().getByTestId('panel-tab-marketplace').getAttribute('aria-selected'), 'true');
    });
  }

  test('a refresh failing after a good load shows the error above the former cards', async () => {
    await openMarket();
    const p = page();
    await standIn.control({ mode: 'non-json', actions: ['list_models'] });
    await p.getByTestId('market-refresh').click();
    await p.getByTestId('market-error').waitFor();
    assert.equal(await p.getByTestId('market-error').textContent(), T.marketNetwork);
    assert.equal(await p.getByTestId('model').count(), CATALOGUE.length);
    const errorAbove = await p.evaluate(() => {
      const error = document.querySelector('[data-testid=market-error]');
      const list = document.querySelector('[data-testid=model-list]');
      return Boolean(error.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    assert.equal(errorAbove, true);
    await shoot('lab-marketplace-error');

    await standIn.control({ mode: 'refuse', refuseMessage: 'Marketplace closed for review.' });
    await p.getByTestId('market-refresh').click();
    await p.getByTestId('market-error').getByText('Marketplace closed for review.').waitFor();
    await standIn.control({ mode: 'refuse', refuseMessage: null });
    await p.getByTestId('market-refresh').click();
    await p.getByTestId('market-error').getByText('Failed to load marketplace.').waitFor();
    assert.equal(await p.getByTestId('model').count(), CATALOGUE.length);
  });

  test('an empty catalogue, and a list answer without data, show the empty texts', async () => {
    for (const setup of [{ catalogue: [] }, { answer: { text: '{"success":true}' }, actions: ['list_models'] }]) {
      await openMarket(setup);
      await page().getByTestId('market-empty').waitFor();
      assert.equal(await page().getByTestId('market-empty').innerText(), 'NO APPROVED MODELS YET.\nBE THE FIRST TO PUBLISH!');
      assert.equal(await page().getByTestId('model').count(), 0);
    }
  });

  test('publishing sends the rules as a JSON string and marks the logic as submitted', async () => {
    await openLab();
    const p = page();
    const [logic] = logicRows().filter((r) => r.name === 'Default Invoice Logic');
    const entry = p.locator(`[data-testid=lab-logic][data-logic-id="${logic.id}"]`);
    await entry.hover();
    await entry.getByTestId('publish-logic').click();
    await p.getByTestId('publish-dialog').waitFor();
    assert.equal(await p.locator('[data-testid=lab-logic][aria-selected=true]').count(), 0);
    assert.equal(await p.getByTestId('publish-name').inputValue(), 'Default Invoice Logic');
    await p.getByTestId('publish-description').fill('  Invoices of any vendor.  ');
    await shoot('lab-publish');

    await standIn.control({ mode: 'refuse', refuseMessage: 'A name is required.', actions: ['upload_model'] });
    await p.getByTestId('publish-submit').click();
    assert.equal(await takeToast(T.uploadFailed), 'A name is required.');
    assert.equal(await p.getByTestId('publish-description').inputValue(), '  Invoices of any vendor.  ');

    await standIn.control({ reset: true });
    await p.getByTestId('publish-submit').click();
    assert.equal(await takeToast(T.submitted), T.submittedDesc);
    await p.getByTestId('publish-dialog').waitFor({ state: 'detached' });
    const [submission] = (await standIn.state()).submissions;
    assert.deepEqual(submission.name, 'Default Invoice Logic');
    assert.equal(submission.description, 'Invoices of any vendor.');
    assert.equal(typeof submission.json_rules, 'string');
    assert.equal(submission.json_rules, logic.json_rules);
    assert.equal(await entry.getByTestId('submitted-mark').getAttribute('title'), 'Submitted to marketplace');
    assert.equal(await entry.getByTestId('publish-logic').count(), 0);

    // The mark lives only as long as the Lab.
    await openLab();
    assert.equal(await entry.getByTestId('publish-logic').count(), 1);
  });

  test('a publish that cannot reach the service keeps the dialog open', async () => {
    const p = page();
    const entry = p.getByTestId('lab-logic').first();
    await entry.hover();
    await entry.getByTestId('publish-logic').click();
    await standIn.control({ mode: 'drop', actions: ['upload_model'] });
    await p.getByTestId('publish-submit').click();
    assert.equal(await takeToast(T.networkError), T.unreachable);
    assert.equal(await p.getByTestId('publish-dialog').count(), 1);
    await p.getByTestId('publish-close').click();
    assert.equal(await p.getByTestId('publish-dialog').count(), 0);
  });
});

// The Extraction Deck in Debian's chromium against the real loopback host:
// staging, runs through the service stand-in into stored files, history rows
// and the unit's workbook (read back with openpyxl), export and purge. Each
// case gets its own host and data folder. Run under tests/e2e/with-keyring.sh.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { makePdf, paddedPdf } from '../../tools/service-stand-in/pdf.mjs';
import { answersHandled, invoke, launchBrowser, openPage, serveBinary, startHost, tempDir } from './harness.mjs';
import { fakePrograms, settings, signedIn, sqliteJson, startStandIn, suitePart } from './signed_in.mjs';
import { loadTexts } from './texts.mjs';

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');

// The deck's texts, from the feature's own texts module.
const t = await loadTexts('ui/features/extraction/texts.ts');
const unitTexts = await loadTexts('ui/features/units/texts.ts');
// The run's check of an answer's rows, which must agree with the writer.
const { rowsFitSheet } = await loadTexts('ui/features/extraction/sheetLimits.ts');
const T = {
  standby: t.STANDBY_HEADING,
  done: t.RUN_DONE_TITLE,
  doneDesc: t.RUN_DONE_DESC,
  failed: t.RUN_FAILED_TITLE,
  fallback: t.RUN_FAILED_FALLBACK,
  mapping: t.MAPPING_FAILED,
  processing: t.STATUS_PROCESSING,
  success: t.STATUS_SUCCESS,
  interrupted: t.STATUS_ERROR,
  busy: t.RUN_BUTTON_BUSY,
  exhausted: t.WALLET_EXHAUSTED,
  supportDesk: t.SUPPORT_DESK,
  purgeTitle: t.PURGE_TITLE,
  purgeQuestion: t.purgeQuestion,
  purged: t.PURGED_TITLE,
  purgedDesc: t.PURGED_DESC,
  generic: t.PROMPT_GENERIC,
  withLogic: t.PROMPT_WITH_LOGIC,
  purgeBlocked: t.PURGE_BLOCKED_TITLE,
  setupBlocked: unitTexts.BLOCKED_TITLE,
  setupDone: unitTexts.CREATED_TITLE,
  nameTaken: unitTexts.NAME_TAKEN_DESC,
  nameTooLong: unitTexts.NAME_TOO_LONG_DESC,
};

// One page per row; the stand-in answers every "Label: value" line of a page.
const pdf = (...invoices) => makePdf(invoices.map(([number, total]) => [`Invoice Number: ${number}`, `Total Amount: ${total}`]));
const A = { name: 'A.pdf', mimeType: 'application/pdf', buffer: pdf(['A-1', '10.00'], ['A-2', '11.00']) };
const B = { name: 'B.pdf', mimeType: 'application/pdf', buffer: pdf(['B-1', '20.00']) };
const C = { name: 'C.pdf', mimeType: 'application/pdf', buffer: pdf(['C-1', '30.00']) };
const HEADER = ['Invoice Number', 'Total Amount'];
const ROWS = { A: [['A-1', '10.00'], ['A-2', '11.00']], B: [['B-1', '20.00']], C: [['C-1', '30.00']] };
const asPdf = (name, buffer = B.buffer) => ({ name, mimeType: 'application/pdf', buffer });

// The number of rows in the first sheet of a workbook.
const SHEET_ROWS = 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").count(b"<row "))';

function readWorkbook(path) {
  const out = execFileSync('/usr/bin/python3', [join(sourceDir, 'tests/workbook/read_xlsx.py'), path], { encoding: 'utf8' });
  return JSON.parse(out).rows;
}

const screenshots = join(dirname(serveBinary), 'screenshots');

describe('extraction deck', { concurrency: false }, () => {
  let standIn;
  let browser;

  before(async () => {
    standIn = await startStandIn();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await standIn?.stop();
  });
  beforeEach(() => standIn.control({ reset: true }));

  // A signed-in workstation in a fresh home. The credential store outlives
  // the host, so a later start may sign in by itself.
  async function workstation(options = {}) {
    const home = tempDir('extraction-home');
    mkdirSync(join(home, 'Desktop'), { recursive: true });
    // Known programs for both types: the environment dialog stays away.
    const programs = fakePrograms();
    const host = await startHost({ home, env: programs.env, ...options });
    const view = await openPage(host.url, { browser });
    await view.page.setViewportSize({ width: 1200, height: 800 });
    await signedIn(view.page);
    const ws = {
      host,
      view,
      page: view.page,
      home,
      db: join(host.appData, 'local.db'),
      workbook: (name) => join(host.appData, 'HalveneApp', `${name}.xlsx`),
      folder: (id) => join(host.appData, 'projects', String(id)),
      async close() {
        await invoke(view.page, 'plugin:credentials|clear').catch(() => {});
        await view.close();
        await host.stop();
        programs.remove();
      },
    };
    return ws;
  }

  // Units are made through the store's own statement, then the page is
  // loaded again so that the root reads the unit list afresh.
  async function addUnit(ws, name, schemaId = null) {
    const db = (await invoke(ws.page, 'plugin:sql|load', { db: 'sqlite:local.db' })).value;
    const made = await invoke(ws.page, 'plugin:sql|execute', {
      db,
      query: 'INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)',
      values: [name, `HalveneApp\\${name}.xlsx`, schemaId],
    });
    assert.equal(made.ok, true, JSON.stringify(made));
    await ws.page.reload();
    await signedIn(ws.page);
    return made.value[1];
  }

  async function openUnit(ws, name) {
    await ws.page.getByTestId('unit').filter({ hasText: name }).first().click();
    await ws.page.getByTestId('unit-title').filter({ hasText: name }).waitFor();
  }

  const stage = (ws, files) => ws.page.getByTestId('pdf-input').setInputFiles(files);
  const stagedNames = (ws) => ws.page.getByTestId('staged-name').allTextContents();
  const history = (ws) => sqliteJson(ws.db, 'SELECT project_id, filename, status, units_consumed, file_save_path, result_save_path FROM extraction_history ORDER BY id');
  const processRequests = async () => (await standIn.state()).requests.filter((r) => r.action === 'process');
  // The next extraction answers carry `content` as the model's text.
  const answerWith = (content) =>
    standIn.control({
      actions: ['process'],
      answer: { text: JSON.stringify({ success: true, choices: [{ index: 0, message: { role: 'assistant', content } }], usage: { total_tokens: 400 } }) },
    });
  const normalAnswers = () => standIn.control({ actions: null, answer: null });

  // Presses run and answers the toast that ends the run, or null when the
  // low-balance panel stopped it.
  async function run(ws) {
    const toast = ws.page.getByTestId('toast');
    if (await toast.count()) await ws.page.getByTestId('toast-close').click();
    await ws.page.getByTestId('run-button').click();
    // Read inside the page in one go: the toast lives only 5 s.
    const outcome = await ws.page.waitForFunction(
      () => {
        const shown = document.querySelector('[data-testid=toast]');
        if (shown) {
          const text = (id) => shown.querySelector(`[data-testid=${id}]`).textContent;
          return { title: text('toast-title'), desc: text('toast-desc') };
        }
        return document.querySelector('[data-testid=low-balance-panel]') ? 'low balance' : null;
      },
      null,
      // A run of a 50 MB answer on a machine whose every core is busy takes
      // minutes; the suite's own limit is the backstop.
      { timeout: 600_000, polling: 50 },
    );
    const value = await outcome.jsonValue();
    if (value === 'low balance') return null;
    if (await toast.count()) await ws.page.getByTestId('toast-close').click().catch(() => {});
    return value;
  }

  // Drops files on `selector` as the web view delivers them; answers whether
  // the page refused the web view's own handling.
  function drop(ws, selector, files) {
    return ws.page.evaluate(
      ([selector, files]) => {
        const data = new DataTransfer();
        for (const f of files) data.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: f.type }));
        const target = document.querySelector(selector);
        const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
        const dropped = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data });
        return { overAccepted: !target.dispatchEvent(over), dropRefused: !target.dispatchEvent(dropped) };
      },
      [selector, files.map((f) => ({ name: f.name, type: f.mimeType, bytes: [...f.buffer] }))],
    );
  }

  describe('staging', suitePart(2), () => {
    let ws;
    before(async () => {
      ws = await workstation();
    });
    after(() => ws.close());

    test('without a unit the standby card shows, and its button asks the root for the unit dialog', async () => {
      await ws.page.getByTestId('tab-staging').click();
      await ws.page.getByTestId('standby-card').waitFor();
      assert.match(await ws.page.getByTestId('standby-card').textContent(), new RegExp(T.standby));
      mkdirSync(screenshots, { recursive: true });
      await ws.page.screenshot({ path: join(screenshots, 'extraction-standby.png') });
      await ws.page.getByTestId('create-unit-button').click();
      await ws.page.getByTestId('create-unit-dialog').waitFor();
      await ws.page.getByTestId('create-unit-close').click();
    });

    test('a drop of two PDFs and a picture stages the two PDFs in drop order; a drop elsewhere is refused', async () => {
      await addUnit(ws, 'Staging');
      await openUnit(ws, 'Staging');
      const picture = { name: 'photo.png', mimeType: 'image/png', buffer: Buffer.from('png') };
      const onZone = await drop(ws, '[data-testid=drop-zone]', [A, picture, B]);
      assert.deepEqual(onZone, { overAccepted: true, dropRefused: true });
      assert.deepEqual(await stagedNames(ws), ['A.pdf', 'B.pdf']);
      // Outside the zone nothing is staged and the web view never opens the file.
      const elsewhere = await drop(ws, '[data-testid=unit-title]', [C]);
      assert.deepEqual(elsewhere, { overAccepted: true, dropRefused: true });
      assert.deepEqual(await stagedNames(ws), ['A.pdf', 'B.pdf']);
    });

    test('the same PDF twice stands twice, numbered 1 and 2, and removing entry 2 of 3 renumbers the third', async () => {
      await ws.page.getByTestId('tab-home').click();
      await openUnit(ws, 'Staging');
      assert.deepEqual(await stagedNames(ws), [], 'leaving the tab discards the staged files');
      assert.equal(await ws.page.getByTestId('run-button').isDisabled(), true);
      await stage(ws, [A]);
      assert.equal(await ws.page.getByTestId('run-button').isDisabled(), false);
      await stage(ws, [A]);
      const rows = ws.page.getByTestId('staged-file');
      const positions = () => ws.page.locator('[data-testid=staged-file] > span:first-child').allTextContents();
      assert.deepEqual([await positions(), await stagedNames(ws)], [['1', '2'], ['A.pdf', 'A.pdf']]);
      await stage(ws, [C]);
      await rows.nth(1).getByTestId('unstage').click();
      assert.deepEqual([await positions(), await stagedNames(ws)], [['1', '2'], ['A.pdf', 'C.pdf']]);
      // The dialog hands back what the filter takes: a picture chosen anyway is dropped.
      await stage(ws, [{ name: 'scan.png', mimeType: 'image/png', buffer: Buffer.from('x') }]);
      assert.deepEqual(await stagedNames(ws), ['A.pdf', 'C.pdf']);
      await ws.page.screenshot({ path: join(screenshots, 'extraction-deck.png') });
    });

    test('export of a unit that never ran shows nothing', async () => {
      await ws.page.getByTestId('export-button').click();
      await answersHandled(ws.page, 'export_to_desktop');
      assert.equal(await ws.page.getByTestId('toast').count(), 0);
      assert.equal(existsSync(join(ws.home, 'Desktop', 'Staging_Report.xlsx')), false);
    });
  });

  describe('runs', suitePart(1), () => {
    test('A then B, then C: the workbook holds the newest file first; history, stored files and prompt as recorded', async () => {
      const ws = await workstation();
      try {
        const id = await addUnit(ws, 'Acme Invoices');
        await openUnit(ws, 'Acme Invoices');
        // Each file in its own second, so that the history's order is defined.
        await standIn.control({ delayMs: 1100, actions: ['process'] });
        await stage(ws, [A, B]);
        const first = ws.page.getByTestId('run-button').click();
        await ws.page.getByTestId('run-button').filter({ hasText: T.busy }).waitFor();
        assert.equal(await ws.page.getByTestId('run-button').isDisabled(), true);
        assert.equal(await ws.page.getByTestId('run-status').textContent(), T.processing);
        // Staging goes on during a run; the run keeps the files it started with.
        await stage(ws, [C]);
        assert.deepEqual(await stagedNames(ws), ['A.pdf', 'B.pdf', 'C.pdf']);
        await first;
        await ws.page.getByTestId('toast-title').waitFor({ timeout: 30_000 });
        assert.equal(await ws.page.getByTestId('toast-title').textContent(), T.done);
        assert.equal(await ws.page.getByTestId('toast-desc').textContent(), T.doneDesc);
        assert.equal(await ws.page.getByTestId('run-status').textContent(), T.success);
        assert.deepEqual(await stagedNames(ws), []);
        await ws.page.getByTestId('toast-close').click();
        await ws.page.screenshot({ path: join(screenshots, 'extraction-deck-success.png') });

        assert.deepEqual(readWorkbook(ws.workbook('Acme Invoices')), [HEADER, ...ROWS.B, ...ROWS.A]);
        const rows = history(ws);
        assert.deepEqual(rows.map((r) => [r.project_id, r.filename, r.status, r.units_consumed]), [
          [id, 'A.pdf', 'Completed', 800],
          [id, 'B.pdf', 'Completed', 400],
        ]);
        for (const [row, file] of [[rows[0], A], [rows[1], B]]) {
          assert.equal(dirname(row.file_save_path), ws.folder(id));
          assert.match(row.file_save_path, new RegExp(`/\\d{13}_${file.name}$`));
          assert.equal(row.result_save_path, `${row.file_save_path}.json`);
          assert.deepEqual(readFileSync(row.file_save_path), file.buffer);
          // The cleaned text, not the fenced answer.
          assert.match(readFileSync(row.result_save_path, 'utf8'), /^\[\n/);
        }
        const requests = await processRequests();
        assert.deepEqual(requests.map((r) => [r.fileName, r.prompt, new URLSearchParams(r.query).has('bypass')]), [
          ['A.pdf', T.generic, false],
          ['B.pdf', T.generic, false],
        ]);
        assert.deepEqual(requests.map((r) => r.parts), [['file', 'prompt'], ['file', 'prompt']]);
        assert.equal((await standIn.state()).processMaxInFlight, 1);

        await stage(ws, [C]);
        assert.equal((await run(ws)).title, T.done);
        assert.deepEqual(readWorkbook(ws.workbook('Acme Invoices')), [HEADER, ...ROWS.C, ...ROWS.B, ...ROWS.A]);

        // Export: a byte copy on the desktop; a second export replaces it.
        await ws.page.getByTestId('export-button').click();
        const report = join(ws.home, 'Desktop', 'Acme Invoices_Report.xlsx');
        for (let i = 0; i < 50 && !existsSync(report); i++) await ws.page.waitForTimeout(100);
        assert.deepEqual(readFileSync(report), readFileSync(ws.workbook('Acme Invoices')));
        assert.equal(await ws.page.getByTestId('toast').count(), 0);
      } finally {
        await ws.close();
      }
    });

    test('a unit with a logic sends the logic in its prompt; a deleted logic gives the generic prompt', async () => {
      const ws = await workstation();
      try {
        const db = (await invoke(ws.page, 'plugin:sql|load', { db: 'sqlite:local.db' })).value;
        const [logic] = (await invoke(ws.page, 'plugin:sql|select', { db, query: 'SELECT id, json_rules FROM schemas', values: [] })).value;
        await addUnit(ws, 'With Logic', logic.id);
        await addUnit(ws, 'Lost Logic', 9999);
        await openUnit(ws, 'With Logic');
        await stage(ws, [B]);
        assert.equal((await run(ws)).title, T.done);
        await openUnit(ws, 'Lost Logic');
        await stage(ws, [B]);
        assert.equal((await run(ws)).title, T.done);
        const prompts = (await processRequests()).map((r) => r.prompt.replace(/\r\n/g, '\n'));
        assert.equal(
          prompts[0],
          `${T.withLogic}\n\nSCHEMA:\n${logic.json_rules}`,
        );
        assert.equal(prompts[1], T.generic);
        assert.deepEqual(readWorkbook(ws.workbook('With Logic'))[0], ['Document_Date', 'Invoice_Number', 'Total_Amount', 'Vendor_Name']);
      } finally {
        await ws.close();
      }
    });

    // Answers that still succeed: what is stored, recorded and written.
    for (const [kind, units, stored, workbookRows] of [
      ['object', 400, /^\{"Invoice Number":"B-1"/, [HEADER, ...ROWS.B]],
      ['empty', 400, /^\[\]$/, null],
      ['no-usage', 1000, /^\[\n/, [HEADER, ...ROWS.B]],
      ['zero-usage', 1000, /^\[\n/, [HEADER, ...ROWS.B]],
    ]) {
      test(`an answer "${kind}" is stored and recorded with ${units} units`, async () => {
        const ws = await workstation();
        try {
          await addUnit(ws, 'Answers');
          await openUnit(ws, 'Answers');
          await standIn.control({ processAnswer: kind });
          await stage(ws, [B]);
          assert.equal((await run(ws)).title, T.done);
          const [row] = history(ws);
          assert.equal(row.units_consumed, units);
          assert.match(readFileSync(row.result_save_path, 'utf8'), stored);
          if (workbookRows) assert.deepEqual(readWorkbook(ws.workbook('Answers')), workbookRows);
          else assert.equal(existsSync(ws.workbook('Answers')), false, 'nothing gathered: no workbook call');
        } finally {
          await ws.close();
        }
      });
    }

    test('a zero balance shows the red panel, sends nothing and keeps the staged files; 0.01 runs', async () => {
      await standIn.control({ balance: 0 });
      const ws = await workstation();
      try {
        await addUnit(ws, 'Broke');
        await openUnit(ws, 'Broke');
        await stage(ws, [A, B]);
        assert.equal(await run(ws), null);
        assert.equal(await ws.page.getByTestId('low-balance-panel').textContent(), `${T.exhausted}${T.supportDesk}${settings.SUPPORT_PHONE}`);
        assert.deepEqual(await processRequests(), []);
        assert.deepEqual(await stagedNames(ws), ['A.pdf', 'B.pdf']);
        assert.equal(existsSync(join(ws.host.appData, 'projects')), false);
        // Staging more keeps the panel until the next run.
        await stage(ws, [C]);
        assert.equal(await ws.page.getByTestId('low-balance-panel').count(), 1);
        // Any balance above zero lets the run go to the service, which judges the cost itself.
        await standIn.control({ balance: 0.01 });
        await ws.page.getByTestId('refresh-balance').click();
        await ws.page.getByTestId('balance').filter({ hasText: '₹ 0.01' }).waitFor();
        assert.deepEqual(await run(ws), { title: T.failed, desc: 'Insufficient balance. Please recharge your wallet.' });
        assert.equal(await ws.page.getByTestId('low-balance-panel').count(), 0);
        assert.deepEqual((await processRequests()).map((r) => r.fileName), ['A.pdf']);
      } finally {
        await ws.close();
      }
    });

    test('an error answer midway keeps the earlier files recorded and the workbook as it was; only the files not recorded stay staged', async () => {
      const ws = await workstation();
      try {
        const id = await addUnit(ws, 'Midway');
        await openUnit(ws, 'Midway');
        await stage(ws, [C]);
        assert.equal((await run(ws)).title, T.done);
        const before = readFileSync(ws.workbook('Midway'));
        await standIn.control({ processAnswers: ['fenced', 'error'], processError: 'Quota exceeded for this key.' });
        await stage(ws, [A, B, C]);
        assert.deepEqual(await run(ws), { title: T.failed, desc: 'Quota exceeded for this key.' });
        assert.equal(await ws.page.getByTestId('run-status').textContent(), T.interrupted);
        assert.deepEqual(await stagedNames(ws), ['B.pdf', 'C.pdf']);
        assert.deepEqual(history(ws).map((r) => r.filename), ['C.pdf', 'A.pdf']);
        assert.deepEqual((await processRequests()).map((r) => r.fileName), ['C.pdf', 'A.pdf', 'B.pdf']);
        assert.deepEqual(readFileSync(ws.workbook('Midway')), before);
        assert.equal(readdirSync(ws.folder(id)).length, 4);
        assert.ok(ws.view.console.some((l) => l.startsWith('error: Error: Quota exceeded for this key.')), ws.view.console.join('\n'));
      } finally {
        await ws.close();
      }
    });

    // A retry after a failure at file N sends, charges and records only the
    // files from N on: every file is recorded once and its rows stand once.
    test('a retry after a failure at the first, second or third file records each file once', async () => {
      const ws = await workstation();
      try {
        for (const failing of [1, 2, 3]) {
          const name = `Retry ${failing}`;
          const id = await addUnit(ws, name);
          await openUnit(ws, name);
          await standIn.control({ reset: true });
          await standIn.control({ processAnswers: [...Array(failing - 1).fill('fenced'), 'error'], processError: 'Busy.' });
          await stage(ws, [A, B, C]);
          assert.deepEqual(await run(ws), { title: T.failed, desc: 'Busy.' }, name);
          assert.deepEqual(await stagedNames(ws), ['A.pdf', 'B.pdf', 'C.pdf'].slice(failing - 1), name);
          assert.equal((await run(ws)).title, T.done, name);
          assert.deepEqual(await stagedNames(ws), [], name);
          const recorded = history(ws).filter((r) => r.project_id === id).map((r) => r.filename);
          assert.deepEqual(recorded.sort(), ['A.pdf', 'B.pdf', 'C.pdf'], name);
          const sent = (await processRequests()).map((r) => r.fileName);
          assert.deepEqual(sent, [...['A.pdf', 'B.pdf', 'C.pdf'].slice(0, failing), ...['A.pdf', 'B.pdf', 'C.pdf'].slice(failing - 1)], name);
          const rows = readWorkbook(ws.workbook(name)).slice(1);
          assert.deepEqual(rows.sort(), [...ROWS.A, ...ROWS.B, ...ROWS.C].sort(), name);
        }
      } finally {
        await ws.close();
      }
    });

    test('a deleted result file is warned about and the other rows stay; after the history is cleared a run writes its rows alone', async () => {
      const ws = await workstation();
      try {
        await addUnit(ws, 'Ledger');
        await openUnit(ws, 'Ledger');
        await standIn.control({ delayMs: 1100, actions: ['process'] });
        await stage(ws, [A, B]);
        assert.equal((await run(ws)).title, T.done);
        const lost = history(ws)[0].result_save_path;
        rmSync(lost);
        await stage(ws, [C]);
        assert.equal((await run(ws)).title, T.done);
        assert.deepEqual(readWorkbook(ws.workbook('Ledger')), [HEADER, ...ROWS.C, ...ROWS.B]);
        assert.ok(ws.view.console.some((l) => l.startsWith(`warning: Failed to read or parse history file ${lost}:`)), ws.view.console.join('\n'));

        const db = (await invoke(ws.page, 'plugin:sql|load', { db: 'sqlite:local.db' })).value;
        await invoke(ws.page, 'plugin:sql|execute', { db, query: 'DELETE FROM extraction_history', values: [] });
        await stage(ws, [B]);
        assert.equal((await run(ws)).title, T.done);
        assert.deepEqual(readWorkbook(ws.workbook('Ledger')), [HEADER, ...ROWS.B]);
      } finally {
        await ws.close();
      }
    });

    test('a locked workbook fails both calls: "Extraction Failure", the files and rows kept, the workbook unchanged', async () => {
      const ws = await workstation();
      let holder;
      try {
        await addUnit(ws, 'Locked');
        await openUnit(ws, 'Locked');
        await stage(ws, [A]);
        assert.equal((await run(ws)).title, T.done);
        const before = readFileSync(ws.workbook('Locked'));
        // A spreadsheet program holding the file: an flock for as long as the case runs.
        holder = spawn('flock', [ws.workbook('Locked'), 'sleep', '120'], { stdio: 'ignore' });
        await new Promise((r) => setTimeout(r, 300));
        await stage(ws, [B]);
        assert.deepEqual(await run(ws), { title: T.failed, desc: T.fallback });
        assert.deepEqual(history(ws).map((r) => r.filename), ['A.pdf', 'B.pdf']);
        assert.ok(existsSync(history(ws)[1].result_save_path));
        assert.deepEqual(readFileSync(ws.workbook('Locked')), before);
        assert.ok(ws.view.console.some((l) => l.startsWith('error: Failed to build cumulative Excel ledger:')), ws.view.console.join('\n'));
      } finally {
        holder?.kill();
        await ws.close();
      }
    });

    test('the run belongs to the unit it started with, across a change of unit and of tab', async () => {
      const ws = await workstation();
      try {
        const first = await addUnit(ws, 'First');
        await addUnit(ws, 'Second');
        await openUnit(ws, 'First');
        await standIn.control({ delayMs: 1500, actions: ['process'] });
        await stage(ws, [B]);
        await ws.page.getByTestId('run-button').click();
        await openUnit(ws, 'Second');
        // The deck stays: its status and staged files now stand under the other unit.
        assert.equal(await ws.page.getByTestId('run-status').textContent(), T.processing);
        await ws.page.getByTestId('tab-home').click();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.done }).waitFor({ timeout: 30_000 });
        assert.deepEqual(history(ws).map((r) => r.project_id), [first]);
        assert.equal(existsSync(ws.workbook('First')), true);
        assert.equal(existsSync(ws.workbook('Second')), false);
        await openUnit(ws, 'Second');
        assert.equal(await ws.page.getByTestId('run-status').count(), 0, 'a deck opened again starts idle');
      } finally {
        await ws.close();
      }
    });
  });

  describe('purge', suitePart(2), () => {
    test('cancel leaves everything; proceed removes folder, workbook and rows, keeps the report; a new unit of that name starts empty', async () => {
      const ws = await workstation();
      try {
        const id = await addUnit(ws, 'Doomed');
        await openUnit(ws, 'Doomed');
        await stage(ws, [A]);
        assert.equal((await run(ws)).title, T.done);
        await ws.page.getByTestId('export-button').click();
        const report = join(ws.home, 'Desktop', 'Doomed_Report.xlsx');
        for (let i = 0; i < 50 && !existsSync(report); i++) await ws.page.waitForTimeout(100);

        await ws.page.getByTestId('delete-unit').click();
        assert.equal(await ws.page.getByTestId('confirm-title').textContent(), T.purgeTitle);
        assert.equal(
          await ws.page.getByTestId('confirm-desc').textContent(),
          T.purgeQuestion('Doomed'),
        );
        await ws.page.getByRole('button', { name: 'Cancel' }).click();
        assert.equal(existsSync(ws.folder(id)), true);
        assert.equal(existsSync(ws.workbook('Doomed')), true);
        assert.equal(history(ws).length, 1);

        await ws.page.getByTestId('delete-unit').click();
        await ws.page.getByRole('button', { name: 'Proceed' }).click();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.purged }).waitFor();
        assert.equal(await ws.page.getByTestId('toast-desc').textContent(), T.purgedDesc);
        await ws.page.getByTestId('standby-card').waitFor();
        assert.equal(existsSync(ws.folder(id)), false);
        assert.equal(existsSync(ws.workbook('Doomed')), false);
        assert.deepEqual(history(ws), []);
        assert.deepEqual(sqliteJson(ws.db, 'SELECT id FROM projects'), []);
        assert.equal(await ws.page.getByTestId('unit').count(), 0);
        assert.equal(existsSync(report), true);

        const again = await addUnit(ws, 'Doomed');
        assert.notEqual(again, id);
        await openUnit(ws, 'Doomed');
        await stage(ws, [C]);
        assert.equal((await run(ws)).title, T.done);
        assert.deepEqual(readWorkbook(ws.workbook('Doomed')), [HEADER, ...ROWS.C]);
        assert.deepEqual(readdirSync(ws.folder(again)).length, 2);
        assert.equal(existsSync(ws.folder(id)), false);
      } finally {
        await ws.close();
      }
    });

    test('a unit that never ran purges silently; a name the workbook commands refuse removes no workbook', async () => {
      const ws = await workstation();
      try {
        // A workbook that happens to sit where a bad name would point stays.
        const bystander = join(ws.host.appData, 'HalveneApp', '..xlsx');
        mkdirSync(dirname(bystander), { recursive: true });
        writeFileSync(bystander, 'keep');
        await addUnit(ws, '.');
        await openUnit(ws, '.');
        await ws.page.getByTestId('delete-unit').click();
        await ws.page.getByRole('button', { name: 'Proceed' }).click();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.purged }).waitFor();
        await ws.page.getByTestId('standby-card').waitFor();
        assert.equal(readFileSync(bystander, 'utf8'), 'keep');
      } finally {
        await ws.close();
      }
    });

    test('a purge during a run: the run fails with the mapping text and records nothing for the gone unit', async () => {
      const ws = await workstation();
      try {
        const id = await addUnit(ws, 'Vanishing');
        await openUnit(ws, 'Vanishing');
        // The answer waits long enough for the purge to land first even on a
        // machine whose every core is busy.
        await standIn.control({ delayMs: 15_000, actions: ['process'] });
        await stage(ws, [B]);
        await ws.page.getByTestId('run-button').click();
        await ws.page.getByTestId('delete-unit').click();
        await ws.page.getByRole('button', { name: 'Proceed' }).click();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.purged }).waitFor();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.failed }).waitFor({ timeout: 120_000 });
        assert.equal(await ws.page.getByTestId('toast-desc').textContent(), T.mapping);
        assert.deepEqual(history(ws), []);
        assert.equal(existsSync(ws.folder(id)), false);
        assert.ok(ws.view.console.some((l) => l.startsWith('error: Failed to parse AI response as JSON')), ws.view.console.join('\n'));
      } finally {
        await ws.close();
      }
    });
  });

  // Units made through the create-unit dialog, as the user makes them.
  async function createUnit(ws, name) {
    const toast = ws.page.getByTestId('toast');
    if (await toast.count()) await ws.page.getByTestId('toast-close').click();
    await ws.page.getByTestId('create-unit').click();
    await ws.page.getByTestId('unit-name').fill(name);
    await ws.page.getByTestId('create-unit-submit').click();
    await toast.waitFor();
    const outcome = { title: await ws.page.getByTestId('toast-title').textContent(), desc: await ws.page.getByTestId('toast-desc').textContent() };
    await ws.page.getByTestId('toast-close').click();
    if (await ws.page.getByTestId('create-unit-dialog').count()) await ws.page.getByTestId('create-unit-close').click();
    return outcome;
  }

  describe('purge cut short or raced', suitePart(2), () => {
    // A store that refuses the unit's row after its history: the state a
    // purge cut short inside its deletions would leave were they not one.
    test('a purge whose deletion fails leaves the unit listed with its whole history and every file', async () => {
      const ws = await workstation();
      try {
        const id = await addUnit(ws, 'Held');
        await openUnit(ws, 'Held');
        await stage(ws, [A, B]);
        assert.equal((await run(ws)).title, T.done);
        const files = readdirSync(ws.folder(id)).sort();
        const recorded = history(ws);
        const db = (await invoke(ws.page, 'plugin:sql|load', { db: 'sqlite:local.db' })).value;
        const held = await invoke(ws.page, 'plugin:sql|execute', {
          db,
          query: "CREATE TRIGGER held BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'held'); END",
          values: [],
        });
        assert.equal(held.ok, true, JSON.stringify(held));
        await ws.page.getByTestId('delete-unit').click();
        await ws.page.getByRole('button', { name: 'Proceed' }).click();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.purgeBlocked }).waitFor();
        assert.deepEqual(history(ws), recorded);
        assert.deepEqual(sqliteJson(ws.db, 'SELECT id FROM projects'), [{ id }]);
        assert.deepEqual(readdirSync(ws.folder(id)).sort(), files);
        assert.equal(existsSync(ws.workbook('Held')), true);
        // Pressed again once the store lets it, the purge goes through.
        await invoke(ws.page, 'plugin:sql|execute', { db, query: 'DROP TRIGGER held', values: [] });
        await ws.page.getByTestId('toast-close').click();
        await ws.page.getByTestId('delete-unit').click();
        await ws.page.getByRole('button', { name: 'Proceed' }).click();
        await ws.page.getByTestId('toast-title').filter({ hasText: T.purged }).waitFor();
        assert.deepEqual(history(ws), []);
        assert.equal(existsSync(ws.folder(id)), false);
        assert.equal(existsSync(ws.workbook('Held')), false);
      } finally {
        await ws.close();
      }
    });

    // A call of the page held until the test lets it go: the page's bridge
    // is wrapped as it is defined, before any script of the page runs.
    async function holdingCalls(ws) {
      await ws.page.addInitScript(() => {
        const define = Object.defineProperty;
        Object.defineProperty = function (target, key, descriptor) {
          if (target === window && key === '__TESSARINE_IPC__') {
            Object.defineProperty = define;
            const inner = descriptor.value.invoke;
            const held = (window.__held = { names: new Set(), waiting: [] });
            const invoke = async (command, args, options) => {
              if (held.names.has(command)) await new Promise((go) => held.waiting.push(go));
              return inner(command, args, options);
            };
            descriptor = { ...descriptor, value: Object.freeze({ invoke }) };
          }
          return define.call(Object, target, key, descriptor);
        };
      });
      await ws.page.reload();
      await signedIn(ws.page);
    }

    for (const [moment, command] of [
      ['while its rebuild reads the stored results', 'plugin:fs|read_text_file'],
      ['while its workbook is written', 'append_to_excel'],
    ]) {
      test(`a purge confirmed ${moment} leaves no workbook, and a new unit of the name starts without one`, async () => {
        const ws = await workstation();
        try {
          await holdingCalls(ws);
          await addUnit(ws, 'Raced');
          await openUnit(ws, 'Raced');
          await stage(ws, [B]);
          await ws.page.evaluate((command) => window.__held.names.add(command), command);
          await ws.page.getByTestId('run-button').click();
          await ws.page.waitForFunction(() => window.__held.waiting.length > 0, null, { timeout: 60_000 });
          await ws.page.getByTestId('delete-unit').click();
          await ws.page.getByRole('button', { name: 'Proceed' }).click();
          await ws.page.getByTestId('toast-title').filter({ hasText: T.purged }).waitFor();
          await ws.page.evaluate(() => {
            window.__held.names.clear();
            for (const go of window.__held.waiting.splice(0)) go();
          });
          await ws.page.getByTestId('toast-title').filter({ hasText: T.done }).waitFor({ timeout: 60_000 });
          assert.equal(existsSync(ws.workbook('Raced')), false);
          assert.deepEqual(await createUnit(ws, 'Raced'), { title: T.setupDone, desc: unitTexts.createdDesc('Raced') });
          assert.equal(existsSync(ws.workbook('Raced')), false);
        } finally {
          await ws.close();
        }
      });
    }

    test('a workbook a purge left behind is removed when a unit of its name is created; the new unit shows only its own rows', async () => {
      const ws = await workstation();
      try {
        const id = await addUnit(ws, 'Leftover');
        await openUnit(ws, 'Leftover');
        await stage(ws, [A]);
        assert.equal((await run(ws)).title, T.done);
        // Cut short after its deletions: the unit and its rows gone, its files still there.
        await invoke(ws.page, 'plugin:sql|execute', {
          db: (await invoke(ws.page, 'plugin:sql|load', { db: 'sqlite:local.db' })).value,
          query: 'DELETE FROM extraction_history WHERE project_id = ?; DELETE FROM projects WHERE id = ?',
          values: [id, id],
        });
        await ws.page.reload();
        await signedIn(ws.page);
        assert.equal(existsSync(ws.workbook('Leftover')), true);
        assert.deepEqual(await createUnit(ws, 'Leftover'), { title: T.setupDone, desc: unitTexts.createdDesc('Leftover') });
        assert.equal(existsSync(ws.workbook('Leftover')), false);
        await ws.page.getByTestId('unit-title').filter({ hasText: 'Leftover' }).waitFor();
        await stage(ws, [C]);
        assert.equal((await run(ws)).title, T.done);
        assert.deepEqual(readWorkbook(ws.workbook('Leftover')), [HEADER, ...ROWS.C]);
      } finally {
        await ws.close();
      }
    });
  });

  describe('unit names', suitePart(3), () => {
    test('a name a listed unit bears, or one whose report file name passes 255 bytes, is refused; nothing is stored', async () => {
      const ws = await workstation();
      try {
        assert.deepEqual(await createUnit(ws, 'November Invoices'), { title: T.setupDone, desc: unitTexts.createdDesc('November Invoices') });
        for (const [name, desc] of [
          ['  November Invoices ', T.nameTaken],
          ['é'.repeat(160) + 'x'.repeat(24), T.nameTooLong],
        ]) {
          assert.deepEqual(await createUnit(ws, name), { title: T.setupBlocked, desc }, name);
        }
        assert.deepEqual(sqliteJson(ws.db, 'SELECT project_name FROM projects'), [{ project_name: 'November Invoices' }]);
        assert.equal(await ws.page.getByTestId('unit').count(), 1);
        // The native commands refuse such a name in their own words.
        for (const command of ['append_to_excel', 'export_to_desktop']) {
          const refused = await invoke(ws.page, command, { projectName: 'x'.repeat(244), data: [] });
          assert.deepEqual(refused, { ok: false, error: 'Invalid unit name: it cannot be used as a file name.' }, command);
        }
      } finally {
        await ws.close();
      }
    });
  });

  describe('bad input', suitePart(3), () => {
    let ws;
    let unitId;
    before(async () => {
      ws = await workstation();
      unitId = await addUnit(ws, 'Odd Input');
      await openUnit(ws, 'Odd Input');
    });
    after(() => ws.close());
    // A failed run keeps its files staged: each case starts from an empty list.
    beforeEach(async () => {
      while (await ws.page.getByTestId('unstage').count()) await ws.page.getByTestId('unstage').first().click();
    });

    // Names the web view reports whole: each is sent, stored under its own
    // name behind the time, and recorded.
    for (const [name] of [
      ['two  blanks .pdf'],
      ['quote "double" \'single\'.pdf'],
      ['receipt 🧾 ✓.pdf'],
      ['.leading-dot.pdf'],
      ['..pdf'],
      ['100% paid %41.pdf'],
    ]) {
      test(`a file named ${JSON.stringify(name)} is stored and recorded under its own name`, async () => {
        await stage(ws, [asPdf(name)]);
        assert.deepEqual(await stagedNames(ws), [name]);
        assert.equal((await run(ws)).title, T.done);
        const row = history(ws).at(-1);
        assert.equal(row.filename, name);
        assert.ok(row.file_save_path.endsWith(`_${name}`), row.file_save_path);
        assert.deepEqual(readFileSync(row.file_save_path), B.buffer);
        assert.ok(existsSync(row.result_save_path));
      });
    }

    test('a name too long for the folder once the time is put before it fails with the mapping text; no row points at a missing file', async () => {
      const name = `${'n'.repeat(251)}.pdf`;
      const rowsBefore = history(ws).length;
      await stage(ws, [asPdf(name)]);
      assert.deepEqual(await run(ws), { title: T.failed, desc: T.mapping });
      assert.equal(history(ws).length, rowsBefore);
      for (const row of history(ws)) assert.ok(existsSync(row.file_save_path) && existsSync(row.result_save_path));
    });

    test('a PDF of 0 bytes gets the service’s refusal in the toast', async () => {
      await stage(ws, [asPdf('empty.pdf', Buffer.alloc(0))]);
      const toast = await run(ws);
      assert.equal(toast.title, T.failed);
      assert.equal(toast.desc, 'The document could not be read.');
      assert.equal((await processRequests()).at(-1).fileSize, 0);
    });

    for (const [kind, desc] of [
      ['html', /JSON|Unexpected token/],
      ['truncated', /fetch|network/i],
      ['http-error', /^Quota\.$/],
      ['prose', new RegExp(`^${T.mapping.replace(/[.]/g, '\\.')}$`)],
      ['not-text', /text/],
    ]) {
      test(`an answer "${kind}" follows the failure path and stores nothing`, async () => {
        const rowsBefore = history(ws).length;
        await standIn.control({ processAnswer: kind, processError: 'Quota.' });
        await stage(ws, [B]);
        const toast = await run(ws);
        assert.equal(toast.title, T.failed);
        assert.match(toast.desc, desc);
        assert.equal(history(ws).length, rowsBefore);
      });
    }

    // Answers whose rows no sheet can hold fail their file where the answer
    // is mapped: nothing stored, recorded or written, and later rebuilds
    // still hold every other row.
    for (const [label, content] of [
      ['one row of 16,385 keys', JSON.stringify([Object.fromEntries(Array.from({ length: 16_385 }, (_, i) => [`Column ${i}`, 'x']))])],
      ['a text of 32,768 characters', JSON.stringify({ 'Invoice Number': 'H-1', Notes: 'n'.repeat(32_768) })],
      ['a key of 32,768 characters', JSON.stringify([{ ['k'.repeat(32_768)]: 'x' }])],
      ['a row nested 1,023 deep', JSON.stringify([{ a: JSON.parse(`${'['.repeat(1022)}${']'.repeat(1022)}`) }])],
    ]) {
      test(`an answer with ${label} fails with the mapping text and keeps nothing of it`, async () => {
        const recorded = history(ws);
        const storedFiles = () => (existsSync(ws.folder(unitId)) ? readdirSync(ws.folder(unitId)).length : 0);
        const stored = storedFiles();
        await answerWith(content);
        await stage(ws, [asPdf('hostile.pdf')]);
        assert.deepEqual(await run(ws), { title: T.failed, desc: T.mapping });
        assert.deepEqual(history(ws), recorded);
        assert.equal(storedFiles(), stored);
        await normalAnswers();
        await ws.page.getByTestId('unstage').click();
        await stage(ws, [C]);
        assert.equal((await run(ws)).title, T.done);
        const rows = readWorkbook(ws.workbook('Odd Input'));
        assert.equal(rows.length, 1 + history(ws).filter((r) => r.filename !== 'empty.pdf').length);
      });
    }

    test('the run\'s check of rows agrees with the workbook writer at each of its limits', async () => {
      const keys = (count, value = 'x') => Object.fromEntries(Array.from({ length: count }, (_, i) => [`k${i}`, value]));
      const nested = (depth) => JSON.parse(`${'['.repeat(depth)}${']'.repeat(depth)}`);
      const filler = (count, last) => [...Array(count).fill(1), last];
      for (const [label, rows, fits] of [
        ['16,384 keys', [keys(16_384)], true],
        ['16,385 keys', [keys(16_385)], false],
        ['16,385 keys, all values empty', [keys(16_385, null)], false],
        ['the empty key past the last column, its values empty', [keys(16_384), { '': '' }], true],
        ['the empty key past the last column with a text', [keys(16_384), { '': 'x' }], false],
        ['32,767 characters outside the basic plane', [{ a: '📄'.repeat(32_767) }], true],
        ['32,768 such characters', [{ a: '📄'.repeat(32_768) }], false],
        ['32,767 characters, one of them half a pair', [{ a: `\ud800${'x'.repeat(32_766)}` }], true],
        ['a key of 32,768 characters', [{ ['k'.repeat(32_768)]: '' }], false],
        ['a cell in the last row', filler(1_048_574, { a: 'x' }), true],
        ['a cell past the last row', filler(1_048_575, { a: 'x' }), false],
        ['only empty values past the last row', filler(1_048_575, { a: '' }), true],
        ['a row nested 1,022 deep', [{ a: nested(1021) }], true],
        ['a row nested 1,023 deep', [{ a: nested(1022) }], false],
      ]) {
        // Sent as JSON text and parsed in the page, as the rebuild's rows are.
        const written = await ws.page.evaluate(async (text) => {
          try {
            await window.__TESSARINE_IPC__.invoke('append_to_excel', JSON.parse(text));
            return { ok: true };
          } catch (error) {
            return { ok: false, error: String(error) };
          }
        }, JSON.stringify({ projectName: 'Limits', data: rows }));
        assert.equal(written.ok, fits, `${label}: ${JSON.stringify(written).slice(0, 200)}`);
        assert.equal(rowsFitSheet(rows), fits, label);
      }
    });

    test('an object answer with a bracket in a text reaches every later rebuild', async () => {
      await answerWith('{"Invoice Number":"ACME [India]","Total Amount":"5.00"}');
      await stage(ws, [asPdf('acme.pdf')]);
      assert.equal((await run(ws)).title, T.done);
      await normalAnswers();
      await stage(ws, [C]);
      assert.equal((await run(ws)).title, T.done);
      const rows = readWorkbook(ws.workbook('Odd Input'));
      assert.deepEqual(rows.filter((r) => r[0] === 'ACME [India]'), [['ACME [India]', '5.00']]);
      assert.ok(!ws.view.console.some((l) => l.startsWith('warning: Failed to read or parse history file')), ws.view.console.join('\n'));
    });

    test('a large answer (50 MB) is stored whole and its rows reach the workbook', async () => {
      await standIn.control({ processAnswer: 'large', largeBytes: 50 * 1024 * 1024 });
      await stage(ws, [B]);
      assert.equal((await run(ws)).title, T.done);
      const row = history(ws).at(-1);
      const stored = readFileSync(row.result_save_path, 'utf8');
      assert.ok(stored.length > 50 * 1024 * 1024);
      // Counted in the sheet's XML: a full read of 250,000 rows takes openpyxl minutes.
      const rows = Number(
        execFileSync('/usr/bin/python3', ['-c', SHEET_ROWS, ws.workbook('Odd Input')], { encoding: 'utf8' }).trim(),
      );
      assert.equal(rows, 1 + JSON.parse(stored).length + history(ws).slice(0, -1).filter((r) => r.filename !== 'empty.pdf').length);
    });

    // Chromium hands every request body to the test driver as well, which
    // cannot hold one of 200 MB: the real window's suite sends that one.
    test('a large PDF (40 MB) is sent and stored whole', async () => {
      const big = join(ws.home, 'big.pdf');
      writeFileSync(big, paddedPdf(B.buffer, 40 * 1024 * 1024));
      await ws.page.getByTestId('pdf-input').setInputFiles(big);
      const toast = await run(ws);
      assert.equal(toast.title, T.done, JSON.stringify(toast));
      const row = history(ws).at(-1);
      assert.deepEqual(readFileSync(row.file_save_path), readFileSync(big));
      rmSync(big);
    });
  });

  describe('data folder', suitePart(4), () => {
    const canMount = process.getuid?.() === 0;

    for (const [label, options, expected] of [
      ['read-only', 'size=1m', T.fallback],
      ['full', 'size=64k', T.mapping],
    ]) {
      test(`a ${label} folder of stored files fails the run with its text and leaves no half-written file`, { skip: !canMount && 'needs root to mount a tmpfs' }, async () => {
        const ws = await workstation();
        const projects = join(ws.host.appData, 'projects');
        mkdirSync(projects, { recursive: true });
        execFileSync('mount', ['-t', 'tmpfs', '-o', options, 'tmpfs', projects]);
        try {
          const id = await addUnit(ws, 'Cramped');
          if (label === 'read-only') execFileSync('mount', ['-o', 'remount,ro', projects]);
          else mkdirSync(ws.folder(id));
          await openUnit(ws, 'Cramped');
          await stage(ws, [asPdf('wide.pdf', Buffer.concat([B.buffer, Buffer.alloc(128 * 1024, 0x20)]))]);
          assert.deepEqual(await run(ws), { title: T.failed, desc: expected });
          assert.deepEqual(history(ws), []);
          if (label === 'full') assert.deepEqual(readdirSync(ws.folder(id)), []);
        } finally {
          execFileSync('umount', [projects]);
          await ws.close();
        }
      });
    }

    test('two runs of one unit at once both finish; every row is recorded and every recorded file exists', async () => {
      const ws = await workstation();
      try {
        await addUnit(ws, 'Twice');
        await openUnit(ws, 'Twice');
        // The first run's request waits for the second run's, however slow
        // the machine is to start it.
        await standIn.control({ holdUntilInFlight: 2 });
        await stage(ws, [A, B]);
        await ws.page.getByTestId('run-button').click();
        // Leave and come back: a fresh deck can start a second run.
        await ws.page.getByTestId('tab-home').click();
        await openUnit(ws, 'Twice');
        await stage(ws, [C]);
        await ws.page.getByTestId('run-button').click();
        // The later rebuild wins, and it gathers every recorded row.
        let book = [];
        for (let i = 0; i < 1500 && book.length < 5; i++) {
          await ws.page.waitForTimeout(200);
          if (existsSync(ws.workbook('Twice'))) book = readWorkbook(ws.workbook('Twice'));
        }
        assert.deepEqual(book.slice(1).map((r) => r[0]).sort(), ['A-1', 'A-2', 'B-1', 'C-1']);
        const rows = history(ws);
        assert.deepEqual(rows.map((r) => r.filename).sort(), ['A.pdf', 'B.pdf', 'C.pdf']);
        for (const row of rows) assert.ok(existsSync(row.file_save_path) && existsSync(row.result_save_path));
        assert.equal((await standIn.state()).processMaxInFlight, 2);
      } finally {
        await ws.close();
      }
    });
  });
});

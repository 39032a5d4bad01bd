// What a signed-in user meets outside the extraction deck and the lab, in
// Debian's chromium against the real loopback host and the service stand-in:
// the layout with its sidebar and header, unit creation, the environment
// dialog, the home dashboard, the history ledger and the settings view. Each
// view is photographed at 1200 x 800 under the build folder (screenshots/).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answersHandled, invoke, launchBrowser, newWatchedContext, pageCallsSettled, serveBinary, startHost, tempDir } from './harness.mjs';
import { DEMO_TOKEN, fakePrograms, settings, signIn, sqliteJson, startStandIn, suiteToken } from './signed_in.mjs';
import { loadTexts } from './texts.mjs';

const units = await loadTexts('ui/features/units/texts.ts');
const environment = await loadTexts('ui/features/environment/texts.ts');
const home = await loadTexts('ui/features/home/texts.ts');
const history = await loadTexts('ui/features/history/texts.ts');
const account = await loadTexts('ui/features/settings/texts.ts');
const layout = await loadTexts('ui/app/layoutTexts.ts');

const SHOTS = join(dirname(serveBinary), 'screenshots');
mkdirSync(SHOTS, { recursive: true });

// A browser tab of 1200 x 800 on the host, in a fixed zone and locale so
// that local times can be compared. `console` collects the page's lines.
async function openAt(browser, url, { timezoneId = 'Asia/Kolkata', context } = {}) {
  context ??= await newWatchedContext(browser, { viewport: { width: 1200, height: 800 }, locale: 'en-US', timezoneId });
  const page = await context.newPage();
  const console = [];
  page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => console.push(`pageerror: ${e.message}`));
  await page.goto(url);
  return { context, page, console, close: () => context.close() };
}

const shoot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

// Runs a statement on local.db through the page's own SQL plugin.
async function storeExecute(page, query, values = []) {
  const db = await invoke(page, 'plugin:sql|load', { db: 'sqlite:local.db' });
  const answer = await invoke(page, 'plugin:sql|execute', { db: db.value, query, values });
  assert.ok(answer.ok, answer.error);
  return answer.value;
}

const toastTitle = (page) => page.getByTestId('toast-title');
// Waits for what the page does not draw (the opener's log, the console,
// alerts); bounded like a locator's own wait.
async function until(condition, what) {
  const end = Date.now() + 30_000;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The toast may hide itself between a look and a click, so the close is one
// step inside the page, and the toast is gone when this returns.
async function closeToast(page) {
  await page.evaluate(() => document.querySelector('[data-testid=toast-close]')?.click());
  await page.getByTestId('toast').waitFor({ state: 'detached' });
}

async function openCreateDialog(page) {
  await page.getByTestId('create-unit').click();
  await page.getByTestId('create-unit-dialog').waitFor();
}

async function createUnit(page, name, logic) {
  await openCreateDialog(page);
  await page.getByTestId('unit-name').fill(name);
  if (logic) await page.getByTestId('unit-logic').selectOption({ label: logic });
  await page.getByTestId('create-unit-submit').click();
}

const highlightedUnits = (page) => page.locator('[data-testid=unit][aria-current=true]');
// The highlight follows the list's reload and the toast, so it is waited for.
const unitHighlighted = (page, id) => page.locator(`[data-testid=unit][data-unit-id="${id}"][aria-current=true]`).waitFor();
const projectsIn = (host) => sqliteJson(join(host.appData, 'local.db'), 'SELECT id, project_name, file_path, schema_id FROM projects ORDER BY id');

// The layout is there and the window itself never scrolls.
async function assertLayoutStands(page) {
  assert.equal(await page.getByTestId('workstation').count(), 1);
  const { scrollHeight, innerHeight } = await page.evaluate(() => ({ scrollHeight: document.documentElement.scrollHeight, innerHeight: window.innerHeight }));
  assert.equal(scrollHeight, innerHeight);
}

// Ends a group of tests: the tab, the host and the fake programs go, and the
// credential store, which outlives the host, is left empty for the next group.
async function endGroup(view, host, programs) {
  if (view) await invoke(view.page, 'plugin:credentials|clear');
  await view?.close();
  await host?.stop();
  programs.remove();
}

describe('workstation views', { concurrency: false }, () => {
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

  describe('layout, home and unit creation', { concurrency: false }, () => {
    let host;
    let view;
    const programs = fakePrograms();

    before(async () => {
      await standIn.control({ reset: true });
      host = await startHost({ env: programs.env });
      view = await openAt(browser, host.url);
      await signIn(view.page);
    });
    after(async () => {
      await endGroup(view, host, programs);
    });

    test('a fresh store counts 0 units, 1 logic and 0 ingestions', async () => {
      const { page } = view;
      await page.getByTestId('view-home').waitFor();
      await page.getByTestId('count-logics').filter({ hasText: '1' }).waitFor();
      assert.equal(await page.getByTestId('count-units').textContent(), '0');
      assert.equal(await page.getByTestId('count-ingestions').textContent(), '0');
      assert.equal(await page.getByTestId('unit-count').textContent(), '0');
      assert.equal(await page.getByTestId('unit-list').textContent(), layout.NO_UNITS);
      assert.equal(await page.getByTestId('header-title').textContent(), `💻 ${layout.NAV_ITEMS[0].label}`);
      assert.equal(await page.getByTestId('welcome').textContent(), `${home.WELCOME}Asha Verma`);
      // The demo account: app charge 0.50 and OCR 0.10 on the shared key.
      assert.equal(await page.getByTestId('page-rate').textContent(), `${home.PAGE_RATE_PREFIX}₹ 0.60${home.PER_PAGE_WITH_AI}`);
      assert.equal(await page.getByTestId('home-balance').textContent(), '₹ 250.00');
      assert.equal(await page.getByTestId('avatar').textContent(), 'A');
      assert.equal(await page.getByTestId('user-name').textContent(), 'Asha Verma');
      assert.equal(await page.locator('nav [aria-current=page]').textContent(), layout.NAV_ITEMS[0].label);
      await assertLayoutStands(page);
      await shoot(page, 'home');
    });

    test('the launchpad and the gear lead to their tabs; settings selects the gear alone', async () => {
      const { page } = view;
      for (const item of home.LAUNCHPAD_ITEMS) {
        await page.getByTestId('tab-home').click();
        await page.getByTestId(`launch-${item.tab}`).click();
        const title = item.tab === 'settings' ? layout.SETTINGS_TITLE : layout.NAV_ITEMS.find((n) => n.tab === item.tab).label;
        assert.equal(await page.getByTestId('header-title').textContent(), `💻 ${title}`);
      }
      assert.equal(await page.locator('nav [aria-current=page]').count(), 0);
      assert.equal(await page.getByTestId('tab-settings').getAttribute('aria-current'), 'page');
      await page.getByTestId('tab-home').click();
    });

    test('blanks only keep "Create Unit" disabled', async () => {
      const { page } = view;
      await openCreateDialog(page);
      assert.deepEqual(await page.getByTestId('unit-logic').locator('option').allTextContents(), [units.DEFAULT_ALGORITHM, 'Default Invoice Logic']);
      await page.getByTestId('unit-name').fill('    ');
      assert.equal(await page.getByTestId('create-unit-submit').isDisabled(), true);
      await page.getByTestId('unit-name').press('Enter');
      assert.equal(await page.getByTestId('create-unit-dialog').count(), 1);
      await page.getByTestId('unit-name').fill('  Retail Invoices  ');
      await shoot(page, 'create-unit');
      await page.getByTestId('create-unit-close').click();
      assert.equal(await page.getByTestId('create-unit-dialog').count(), 0);
      // Opening again empties the fields.
      await openCreateDialog(page);
      assert.equal(await page.getByTestId('unit-name').inputValue(), '');
      assert.equal(await page.getByTestId('unit-logic').inputValue(), '');
      await page.getByTestId('create-unit-close').click();
    });

    for (const name of ['a/b', 'Q1: North', 'why?', '..', ' .. ', 'a\\b', 'a*b', 'a|b', '<x>', 'say "hi"']) {
      test(`the name ${JSON.stringify(name)} is refused, keeping the dialog and storing nothing`, async () => {
        const { page } = view;
        await createUnit(page, name);
        await toastTitle(page).filter({ hasText: units.BLOCKED_TITLE }).waitFor();
        assert.equal(await page.getByTestId('toast-desc').textContent(), units.NAME_REFUSED_DESC);
        assert.equal(await page.getByTestId('create-unit-dialog').count(), 1);
        assert.equal(await page.getByTestId('unit-name').inputValue(), name);
        assert.deepEqual(projectsIn(host), []);
        await page.getByTestId('create-unit-close').click();
        await closeToast(page);
      });
    }

    test('a name with blanks around it is stored trimmed, selected and highlighted only on the deck', async () => {
      const { page } = view;
      await createUnit(page, '  Retail Invoices  ');
      await toastTitle(page).filter({ hasText: units.CREATED_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), units.createdDesc('Retail Invoices'));
      assert.equal(await page.getByTestId('create-unit-dialog').count(), 0);
      assert.deepEqual(projectsIn(host), [{ id: 1, project_name: 'Retail Invoices', file_path: 'HalveneApp\\Retail Invoices.xlsx', schema_id: null }]);
      await highlightedUnits(page).waitFor();
      assert.equal(await page.getByTestId('header-title').textContent(), '💻 Extraction Deck');
      assert.deepEqual(await highlightedUnits(page).allTextContents(), ['Retail Invoices']);
      assert.equal(await page.getByTestId('unit-count').textContent(), '1');

      await page.getByTestId('tab-lab').click();
      assert.equal(await highlightedUnits(page).count(), 0);
      await page.getByTestId('tab-staging').click();
      assert.deepEqual(await highlightedUnits(page).allTextContents(), ['Retail Invoices']);
      await closeToast(page);
    });

    test('a name a listed unit bears is refused; a second unit with a chosen logic is stored and becomes the one highlighted', async () => {
      const { page } = view;
      await page.getByTestId('tab-home').click();
      await createUnit(page, ' Retail Invoices ');
      await toastTitle(page).filter({ hasText: units.BLOCKED_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), units.NAME_TAKEN_DESC);
      assert.equal(await page.getByTestId('create-unit-dialog').count(), 1);
      assert.equal(projectsIn(host).length, 1);
      await page.getByTestId('create-unit-close').click();
      await closeToast(page);

      const [logic] = sqliteJson(join(host.appData, 'local.db'), "SELECT id FROM schemas WHERE name = 'Default Invoice Logic'");
      await createUnit(page, 'Retail Receipts', 'Default Invoice Logic');
      await toastTitle(page).filter({ hasText: units.CREATED_TITLE }).waitFor();
      await page.getByTestId('unit').nth(1).waitFor();
      assert.deepEqual(projectsIn(host)[1], { id: 2, project_name: 'Retail Receipts', file_path: 'HalveneApp\\Retail Receipts.xlsx', schema_id: logic.id });
      assert.deepEqual((await page.getByTestId('unit').allTextContents()).sort(), ['Retail Invoices', 'Retail Receipts']);
      await unitHighlighted(page, 2);
      assert.equal(await highlightedUnits(page).count(), 1);
      assert.equal(await highlightedUnits(page).getAttribute('data-unit-id'), '2');
      // Choosing the older one moves the highlight.
      await page.locator('[data-testid=unit][data-unit-id="1"]').click();
      await unitHighlighted(page, 1);
      assert.equal(await highlightedUnits(page).count(), 1);
      await closeToast(page);
    });

    test('names of emoji, right-to-left text and 243 bytes are stored whole; one whose report file name passes 255 bytes is refused', async () => {
      const { page } = view;
      // The report's file name ("_Report.xlsx" added) holds 255 bytes at most.
      const long = 'Ledger '.repeat(286).slice(0, 243);
      await createUnit(page, `${long}r`);
      await toastTitle(page).filter({ hasText: units.BLOCKED_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), units.NAME_TOO_LONG_DESC);
      await page.getByTestId('create-unit-close').click();
      await closeToast(page);
      for (const name of ['Rechnungen 📄', 'فواتير الموردين', long]) {
        await createUnit(page, name);
        await toastTitle(page).filter({ hasText: units.CREATED_TITLE }).waitFor();
        await closeToast(page);
      }
      await page.getByTestId('unit-count').filter({ hasText: '5' }).waitFor();
      assert.deepEqual(projectsIn(host).slice(2).map((p) => p.project_name), ['Rechnungen 📄', 'فواتير الموردين', long]);
      // The long name is cut in the sidebar, not widening it.
      const width = await page.getByTestId('sidebar').evaluate((el) => el.getBoundingClientRect().width);
      assert.equal(width, 256);
      await assertLayoutStands(page);
    });

    test('many units: only the unit list scrolls; brand, navigation and footer stay in place', async () => {
      const { page } = view;
      for (let i = 0; i < 40; i++) await storeExecute(page, 'INSERT INTO projects (project_name, file_path) VALUES (?, ?)', [`Batch ${i}`, `HalveneApp\\Batch ${i}.xlsx`]);
      // A creation reloads the list.
      await createUnit(page, 'Last Unit');
      await page.getByTestId('unit-count').filter({ hasText: '46' }).waitFor();
      const list = page.getByTestId('unit-list');
      const sizes = await list.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight }));
      assert.ok(sizes.scroll > sizes.client, JSON.stringify(sizes));
      const fixed = async () => ({
        gear: await page.getByTestId('tab-settings').boundingBox(),
        home: await page.getByTestId('tab-home').boundingBox(),
      });
      const before = await fixed();
      await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
      assert.deepEqual(await fixed(), before);
      assert.ok(before.gear.y + before.gear.height <= 800);
      await assertLayoutStands(page);
      await closeToast(page);
      await shoot(page, 'layout-many-units');
    });
  });

  describe('the environment dialog', { concurrency: false }, () => {
    let host;
    let view;
    // A machine that knows a spreadsheet program but no PDF viewer.
    const programs = fakePrograms({ pdf: false });

    before(async () => {
      await standIn.control({ reset: true });
      host = await startHost({ env: programs.env });
      view = await openAt(browser, host.url);
    });
    after(async () => {
      await endGroup(view, host, programs);
    });

    test('is not drawn over the login, and shows once the layout opens', async () => {
      const { page } = view;
      await page.getByTestId('token-input').waitFor();
      // The check's answer (a PDF viewer missing) is in the page before the look.
      await answersHandled(page, 'check_system_requirements');
      assert.equal(await page.getByTestId('environment-dialog').count(), 0);
      await signIn(page);
      await page.getByTestId('environment-dialog').waitFor();
    });

    test('lists both items, the present one without a link, and opens the download page through the opener', async () => {
      const { page } = view;
      const sheet = page.getByTestId('requirement-spreadsheet');
      const pdf = page.getByTestId('requirement-pdf');
      assert.match(await sheet.textContent(), new RegExp(`${environment.SPREADSHEET_TITLE.replace(/[.()]/g, '\\$&')}`));
      assert.ok((await sheet.textContent()).includes(environment.SPREADSHEET_FOUND));
      assert.equal(await sheet.getByRole('button').count(), 0);
      assert.ok((await pdf.textContent()).includes(environment.PDF_MISSING));
      await shoot(page, 'environment-dialog');
      await pdf.getByRole('button', { name: environment.PDF_LINK.trim() }).click();
      await until(() => programs.opened().length > 0, 'the opener');
      assert.deepEqual(programs.opened(), [settings.ACROBAT_READER_DOWNLOAD_URL]);
      assert.equal(await page.getByTestId('environment-dialog').count(), 1);
    });

    test('"Re-verify System" with nothing changed keeps the dialog; after the PDF viewer arrives it closes', async () => {
      const { page } = view;
      await page.getByRole('button', { name: environment.REVERIFY }).click();
      await toastTitle(page).filter({ hasText: environment.REFRESHING_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), environment.REFRESHING_DESC);
      assert.equal(await page.getByTestId('environment-dialog').count(), 1);

      programs.knowTypes({ xlsx: true, pdf: true });
      await page.getByRole('button', { name: environment.REVERIFY }).click();
      await toastTitle(page).filter({ hasText: environment.PASSED_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), environment.PASSED_DESC);
      assert.equal(await page.getByTestId('environment-dialog').count(), 0);
    });

    test('"Skip & Continue" closes it for the run: log-out and a new login do not bring it back', async () => {
      programs.knowTypes({ xlsx: false, pdf: false });
      const { page } = view;
      await page.reload();
      await page.getByTestId('environment-dialog').waitFor();
      assert.equal(await page.getByTestId('requirement-spreadsheet').getAttribute('data-found'), 'false');
      await page.getByRole('button', { name: environment.SKIP }).click();
      assert.equal(await page.getByTestId('environment-dialog').count(), 0);
      await page.getByTestId('tab-settings').click();
      await page.getByTestId('logout').click();
      await signIn(page);
      await page.waitForTimeout(500);
      assert.equal(await page.getByTestId('environment-dialog').count(), 0);
    });
  });

  describe('the history ledger', { concurrency: false }, () => {
    let host;
    let view;
    const programs = fakePrograms({ isolated: true });
    const files = tempDir('stored');
    const pdfCopy = join(files, '1760000000000_invoice 7.pdf');
    const resultFile = `${pdfCopy}.json`;

    before(async () => {
      await standIn.control({ reset: true });
      writeFileSync(pdfCopy, '%PDF-1.4\n');
      writeFileSync(resultFile, '[{"Total_Amount":"12"}]');
      host = await startHost({ env: programs.env });
      // UTC+05:30: a row stored at 09:30:00 UTC shows 3:00:00 PM the same day.
      view = await openAt(browser, host.url, { timezoneId: 'Asia/Kolkata' });
      await signIn(view.page);
      const { page } = view;
      await storeExecute(page, 'INSERT INTO projects (project_name, file_path) VALUES (?, ?)', ['North Ledger', 'HalveneApp\\North Ledger.xlsx']);
      await storeExecute(page, 'INSERT INTO projects (project_name, file_path) VALUES (?, ?)', ['Gone Unit', 'HalveneApp\\Gone Unit.xlsx']);
      const insert = 'INSERT INTO extraction_history (project_id, filename, status, units_consumed, file_save_path, result_save_path, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)';
      await storeExecute(page, insert, [1, 'invoice 7.pdf', 'Completed', 1000, pdfCopy, resultFile, '2026-03-14 09:30:00']);
      await storeExecute(page, insert, [2, 'orphan.pdf', 'Completed', 400, null, null, '2026-03-14 20:10:00']);
      await storeExecute(page, insert, [1, 'partial.pdf', 'Failed', 0, null, join(files, 'missing.json'), '2026-03-14 22:45:30']);
      // The unit disappears behind the store's back (the purge removes its
      // rows first; here they stay on purpose).
      execFileSync('sqlite3', [join(host.appData, 'local.db'), 'DELETE FROM projects WHERE id = 2']);
    });
    after(async () => {
      await endGroup(view, host, programs);
      rmSync(files, { recursive: true, force: true });
    });

    test('lists the rows newest first with status, unit, local time, cost and units', async () => {
      const { page } = view;
      await page.getByTestId('tab-history').click();
      await page.getByTestId('ledger-row').nth(2).waitFor();
      assert.deepEqual(await page.getByTestId('ledger-filename').allTextContents(), ['partial.pdf', 'orphan.pdf', 'invoice 7.pdf']);
      assert.deepEqual(await page.getByTestId('ledger-unit').allTextContents(), ['North Ledger', history.DELETED_PROJECT, 'North Ledger']);
      assert.deepEqual(await page.getByTestId('ledger-time').allTextContents(), ['3/15/2026, 4:15:30 AM', '3/15/2026, 1:40:00 AM', '3/14/2026, 3:00:00 PM']);
      assert.deepEqual(await page.getByTestId('ledger-cost').allTextContents(), ['- ₹ 0.00', '- ₹ 20.00', '- ₹ 50.00']);
      assert.deepEqual(await page.getByTestId('ledger-units').allTextContents(), ['0 Units', '400 Units', '1000 Units']);
      assert.deepEqual(await page.getByTestId('ledger-status').evaluateAll((els) => els.map((e) => e.dataset.status)), ['other', 'completed', 'completed']);
      const rows = page.getByTestId('ledger-row');
      assert.deepEqual(await rows.nth(0).getByRole('button').allTextContents(), [history.EXTRACTED_DATA]);
      assert.equal(await rows.nth(1).getByRole('button').count(), 0);
      assert.deepEqual(await rows.nth(2).getByRole('button').allTextContents(), [history.ORIGINAL_PDF, history.EXTRACTED_DATA]);
      await shoot(page, 'history');
    });

    test('the open buttons hand the stored paths to open_file; a failure shows the alert', async () => {
      const { page } = view;
      const alerts = [];
      const onDialog = (d) => {
        alerts.push(d.message());
        void d.accept();
      };
      page.on('dialog', onDialog);
      try {
        // Each opener is its own process writing the log, so each click is
        // awaited before the next to keep the log in click order.
        const row = page.getByTestId('ledger-row').nth(2);
        await row.getByTestId('open-pdf').click();
        await until(() => programs.opened().length >= 1, 'the first opener');
        await row.getByTestId('open-data').click();
        await until(() => programs.opened().length >= 2, 'the second opener');
        // A path that no longer exists is the file manager's business.
        await page.getByTestId('ledger-row').nth(0).getByTestId('open-data').click();
        await until(() => programs.opened().length >= 3, 'the third opener');
        assert.deepEqual(programs.opened(), [pdfCopy, resultFile, join(files, 'missing.json')]);
        assert.deepEqual(alerts, []);

        programs.removeOpener();
        await row.getByTestId('open-pdf').click();
        await until(() => alerts.length > 0, 'the alert');
        assert.equal(alerts.length, 1);
        assert.ok(alerts[0].startsWith(history.OPEN_FAILED_PREFIX), alerts[0]);
        assert.match(alerts[0], /\(os error 2\)$/);
      } finally {
        page.off('dialog', onDialog);
      }
    });

    test('a declined clear keeps every row; an accepted one empties the ledger and leaves the files', async () => {
      const { page } = view;
      const asked = [];
      page.once('dialog', (d) => {
        asked.push(d.message());
        void d.dismiss();
      });
      await page.getByTestId('clear-ledger').click();
      await until(() => asked.length > 0, 'the question');
      // A clear that went ahead would have sent its statements by now.
      await pageCallsSettled(page);
      assert.deepEqual(asked, [history.CLEAR_QUESTION]);
      assert.equal(await page.getByTestId('ledger-row').count(), 3);
      assert.equal(sqliteJson(join(host.appData, 'local.db'), 'SELECT COUNT(*) AS n FROM extraction_history')[0].n, 3);

      page.once('dialog', (d) => void d.accept());
      await page.getByTestId('clear-ledger').click();
      await page.getByTestId('ledger-empty').waitFor();
      assert.equal(await page.getByTestId('ledger-empty').textContent(), history.EMPTY);
      assert.equal(await page.getByTestId('clear-ledger').count(), 0);
      assert.equal(sqliteJson(join(host.appData, 'local.db'), 'SELECT COUNT(*) AS n FROM extraction_history')[0].n, 0);
      assert.ok(existsSync(pdfCopy) && existsSync(resultFile));
      assert.equal(await page.getByTestId('tab-history').getAttribute('aria-current'), 'page');
    });

    test('"Refresh Logs" shows rows added while the view is open', async () => {
      const { page } = view;
      await storeExecute(page, 'INSERT INTO extraction_history (project_id, filename, status, units_consumed) VALUES (?, ?, ?, ?)', [1, 'late.pdf', 'Completed', 3]);
      assert.equal(await page.getByTestId('ledger-row').count(), 0);
      await page.getByTestId('refresh-logs').click();
      await page.getByTestId('ledger-row').waitFor();
      assert.deepEqual(await page.getByTestId('ledger-cost').allTextContents(), ['- ₹ 0.15']);
    });

    test('thousands of rows: every one is listed, only those in view are drawn', async () => {
      const { page } = view;
      const db = join(host.appData, 'local.db');
      execFileSync('sqlite3', [
        db,
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) INSERT INTO extraction_history (project_id, filename, status, units_consumed, created_at) SELECT 1, 'bulk ' || i || '.pdf', 'Completed', i, datetime('2026-01-01', '+' || i || ' seconds') FROM n",
      ]);
      await page.getByTestId('refresh-logs').click();
      await page.getByTestId('ledger-filename').filter({ hasText: 'bulk 4999.pdf' }).waitFor();
      const drawn = await page.getByTestId('ledger-row').count();
      assert.ok(drawn > 1 && drawn < 100, `${drawn} cards in the document`);
      assert.deepEqual((await page.getByTestId('ledger-filename').allTextContents()).slice(0, 3), ['late.pdf', 'bulk 4999.pdf', 'bulk 4998.pdf']);
      // The oldest row is at the end of the scroll, however tall the cards
      // above it turned out once drawn.
      await page.waitForFunction(() => {
        const body = document.querySelector('[data-testid=ledger-body]');
        body.scrollTop = body.scrollHeight;
        return [...document.querySelectorAll('[data-testid=ledger-filename]')].some((e) => e.textContent === 'bulk 0.pdf');
      });
      const last = page.getByTestId('ledger-row').filter({ hasText: 'bulk 0.pdf' });
      assert.deepEqual(await last.getByTestId('ledger-cost').allTextContents(), ['- ₹ 0.00']);
      assert.ok((await page.getByTestId('ledger-row').count()) < 100);
    });
  });

  describe('the settings view', { concurrency: false }, () => {
    let host;
    let view;
    const programs = fakePrograms();
    const home = tempDir('home');
    const NO_KEY = suiteToken('nokey');
    const SHARED = suiteToken('shared');
    const OWN = suiteToken('own');
    const noRates = { app_charge_per_page: null, custom_charge_per_page: null, ocr_rate_per_page: null, input_rate_per_million: null, output_rate_per_million: null };

    before(async () => {
      await standIn.control({
        reset: true,
        accounts: {
          [NO_KEY]: { name: null, email: null, key_id: null, use_custom_key: 0, balance: 12.5 },
          [SHARED]: { name: 'Ravi', email: 'ravi@halvene.test', key_id: 9, use_custom_key: 0, ...noRates, balance: 0 },
          [OWN]: { name: 'Meera', key_id: 'mk-1', use_custom_key: 1, app_charge_per_page: 0.5, custom_charge_per_page: 0.25, bypass_completions: '1' },
        },
      });
      host = await startHost({ home, env: programs.env });
      view = await openAt(browser, host.url);
    });
    after(async () => {
      await endGroup(view, host, programs);
      rmSync(home, { recursive: true, force: true });
    });

    async function signInAs(token) {
      const { page } = view;
      if (await page.getByTestId('workstation').count()) {
        await page.getByTestId('tab-settings').click();
        await page.getByTestId('logout').click();
      }
      await signIn(page, token);
      await page.getByTestId('tab-settings').click();
      await page.getByTestId('view-settings').waitFor();
    }

    const rateRows = () => view.page.getByTestId('rate-row').allTextContents();

    test('an account without key_id or name: locked pipeline, shared key, "User", "No Email", "U"', async () => {
      await signInAs(NO_KEY);
      const { page } = view;
      assert.equal(await page.getByTestId('rates').getAttribute('data-kind'), 'locked');
      assert.ok((await page.getByTestId('rates').textContent()).includes(account.PIPELINE_LOCKED));
      assert.deepEqual(await rateRows(), []);
      assert.equal(await page.getByTestId('pipeline-key').textContent(), account.SHARED_KEY);
      assert.equal(await page.getByTestId('profile-name').textContent(), account.NO_NAME);
      assert.equal(await page.getByTestId('profile-email').textContent(), account.NO_EMAIL);
      assert.equal(await page.getByTestId('profile-letter').textContent(), 'U');
      assert.equal(await page.getByTestId('avatar').textContent(), 'U');
      assert.equal(await page.getByTestId('user-name').textContent(), layout.OPERATOR);
      assert.equal(await page.getByTestId('settings-balance').textContent(), '₹ 12.50');
      assert.equal(await page.getByTestId('balance').textContent(), '₹ 12.50');
      assert.equal(await page.getByTestId('support-phone').textContent(), settings.SUPPORT_PHONE);
      assert.equal(await page.getByTestId('support-card').locator('a').count(), 0);
      assert.equal(await page.getByTestId('app-version').textContent(), settings.APP_VERSION);
      assert.equal(await page.getByTestId('header-title').textContent(), `💻 ${layout.SETTINGS_TITLE}`);
    });

    test('an account with key_id and no rate fields: the four fallback rows and deep mapping', async () => {
      await signInAs(SHARED);
      const { page } = view;
      assert.deepEqual(await rateRows(), [
        `${account.APP_SERVICE_FEE}₹ 0.00 ${account.PER_PAGE}`,
        `${account.BASE_OCR_SCAN}₹ 0.17 ${account.PER_PAGE}`,
        `${account.AI_INPUT}₹ 170.00 ${account.PER_MILLION}`,
        `${account.AI_OUTPUT}₹ 510.00 ${account.PER_MILLION}`,
      ]);
      assert.equal(await page.getByTestId('ocr-mode').textContent(), account.DEEP_MAPPING);
      assert.equal(await page.getByTestId('pipeline-key').textContent(), account.SHARED_KEY);
      assert.equal(await page.getByTestId('settings-balance').textContent(), '₹ 0.00');
      await shoot(page, 'settings');
    });

    test('an account on its own key: two rows, the note and the personal key', async () => {
      await signInAs(OWN);
      const { page } = view;
      assert.deepEqual(await rateRows(), [`${account.APP_SERVICE_FEE}₹ 0.50 ${account.PER_PAGE}`, `${account.PLATFORM_SCAN_FEE}₹ 0.25 ${account.PER_PAGE}`]);
      assert.ok((await page.getByTestId('rates').textContent()).includes(account.CUSTOM_KEY_NOTE));
      assert.equal(await page.getByTestId('ocr-mode').count(), 0);
      assert.equal(await page.getByTestId('pipeline-key').textContent(), account.PERSONAL_KEY);
    });

    test('"Check for Updates" cannot be clicked again while a check runs', async () => {
      const { page } = view;
      await standIn.control({ delayMs: 1500, actions: ['check_update'] });
      const button = page.getByTestId('check-update');
      await button.click();
      assert.equal(await button.isDisabled(), true);
      assert.equal(await button.textContent(), account.CHECKING_UPDATES);
      await toastTitle(page).filter({ hasText: 'Software Up-to-Date' }).waitFor();
      assert.equal(await button.isDisabled(), false);
      assert.equal(await button.textContent(), account.CHECK_FOR_UPDATES);
      const checks = (await standIn.state()).requests.filter((r) => r.action === 'check_update');
      assert.equal(checks.length, 1);
      await standIn.control({ delayMs: 0, actions: null });
      await closeToast(page);
    });

    test('the header\'s refresh spins while a refresh runs and stays clickable', async () => {
      const { page } = view;
      await standIn.control({ delayMs: 1500, actions: ['sync'] });
      const syncs = async () => (await standIn.state()).requests.filter((r) => r.action === 'sync').length;
      const before = await syncs();
      const refresh = page.getByTestId('refresh-balance');
      await refresh.click();
      assert.equal(await refresh.getAttribute('data-refreshing'), 'true');
      assert.match(await refresh.locator('svg').getAttribute('class'), /animate-spin/);
      await refresh.click();
      await toastTitle(page).filter({ hasText: 'Balance Updated' }).waitFor();
      await page.waitForFunction(() => document.querySelector('[data-testid=refresh-balance]').dataset.refreshing === 'false');
      assert.equal(await syncs(), before + 2);
      await standIn.control({ delayMs: 0, actions: null });
      await closeToast(page);
    });

    // A 1x1 PNG.
    const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    const photoKey = () => view.page.evaluate(() => window.localStorage.getItem('hv_profile_photo'));

    test('a new photo is shown, stored and announced; it stays across log-out and a host restart', async () => {
      const { page } = view;
      await page.getByTestId('photo-input').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
      await toastTitle(page).filter({ hasText: account.PHOTO_UPDATED_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), account.PHOTO_UPDATED_DESC);
      const dataUrl = `data:image/png;base64,${PNG.toString('base64')}`;
      assert.equal(await photoKey(), dataUrl);
      assert.equal(await page.getByTestId('avatar-photo').getAttribute('src'), dataUrl);
      assert.equal(await page.getByTestId('profile-photo').getAttribute('src'), dataUrl);
      await closeToast(page);

      await signInAs(DEMO_TOKEN);
      assert.equal(await page.getByTestId('avatar-photo').getAttribute('src'), dataUrl);

      // The same origin again: the restarted host takes the same port.
      const port = Number(new URL(host.url).port);
      await host.stop({ keepHome: true });
      host = await startHost({ home, dataHome: host.dataHome, env: programs.env, port });
      await page.goto(host.url);
      await page.getByTestId('avatar-photo').waitFor({ timeout: 30_000 });
      assert.equal(await page.getByTestId('avatar-photo').getAttribute('src'), dataUrl);
    });

    test('a photo larger than local storage allows is shown for the session only, logged and not announced', async () => {
      const { page } = view;
      const before = await photoKey();
      await page.getByTestId('tab-settings').click();
      const big = Buffer.alloc(6 * 1024 * 1024, 7);
      await page.getByTestId('photo-input').setInputFiles({ name: 'huge.png', mimeType: 'image/png', buffer: big });
      await page.waitForFunction(() => document.querySelector('[data-testid=avatar-photo]')?.getAttribute('src')?.length > 1_000_000);
      assert.equal(await page.getByTestId('toast').count(), 0);
      assert.equal(await photoKey(), before);
      assert.ok(view.console.some((line) => line.startsWith(`error: ${account.PHOTO_NOT_STORED_CONSOLE}`)), view.console.join('\n'));
      await page.reload();
      await page.getByTestId('avatar-photo').waitFor({ timeout: 30_000 });
      assert.equal(await page.getByTestId('avatar-photo').getAttribute('src'), before);
    });
  });

  describe('a store that fails mid-way', { concurrency: false }, () => {
    let host;
    let view;
    const programs = fakePrograms();

    before(async () => {
      await standIn.control({ reset: true });
      host = await startHost({ env: programs.env });
      view = await openAt(browser, host.url);
      await signIn(view.page);
      await createUnit(view.page, 'Kept Unit');
      await toastTitle(view.page).filter({ hasText: units.CREATED_TITLE }).waitFor();
      await closeToast(view.page);
      // local.db becomes a directory, and the SQL plugin's open connection
      // is dropped so that the next operation meets it.
      for (const suffix of ['', '-wal', '-shm']) rmSync(join(host.appData, `local.db${suffix}`), { force: true });
      mkdirSync(join(host.appData, 'local.db'));
      await invoke(view.page, 'plugin:sql|close', {});
    });
    after(async () => {
      await endGroup(view, host, programs);
    });

    test('creation says "Setup Blocked" and keeps the typed name and the chosen logic', async () => {
      const { page } = view;
      await openCreateDialog(page);
      await page.getByTestId('unit-name').fill('Doomed Unit');
      await page.getByTestId('unit-logic').selectOption({ label: 'Default Invoice Logic' });
      const chosen = await page.getByTestId('unit-logic').inputValue();
      await page.getByTestId('create-unit-submit').click();
      await toastTitle(page).filter({ hasText: units.BLOCKED_TITLE }).waitFor();
      assert.equal(await page.getByTestId('toast-desc').textContent(), units.STORE_FAILED_DESC);
      assert.equal(await page.getByTestId('unit-name').inputValue(), 'Doomed Unit');
      assert.equal(await page.getByTestId('unit-logic').inputValue(), chosen);
      // The button comes back once the failed creation has ended.
      await page.locator('[data-testid=create-unit-submit]:enabled').waitFor();
      assert.equal(await page.getByTestId('create-unit-submit').isEnabled(), true);
      assert.ok(view.console.some((line) => line.startsWith(`error: ${units.CREATE_FAILED_CONSOLE}`)), view.console.join('\n'));
      await page.getByTestId('create-unit-close').click();
      await assertLayoutStands(page);
      // The root keeps the list it had.
      assert.deepEqual(await page.getByTestId('unit').allTextContents(), ['Kept Unit']);
    });

    test('the home counts show zeros and the failure reaches only the console', async () => {
      const { page } = view;
      await page.getByTestId('tab-lab').click();
      await page.getByTestId('tab-home').click();
      await page.getByTestId('view-home').waitFor();
      await until(() => view.console.some((l) => l.startsWith(`error: ${home.STATS_FAILED_CONSOLE}`)), 'the logged failure');
      assert.ok(view.console.some((l) => l.startsWith(`error: ${home.STATS_FAILED_CONSOLE}`)), view.console.join('\n'));
      assert.deepEqual(
        [await page.getByTestId('count-units').textContent(), await page.getByTestId('count-logics').textContent(), await page.getByTestId('count-ingestions').textContent()],
        ['0', '0', '0'],
      );
      await assertLayoutStands(page);
    });

    test('the ledger stays empty and usable', async () => {
      const { page } = view;
      await page.getByTestId('tab-history').click();
      await page.getByTestId('ledger-empty').waitFor();
      await page.getByTestId('refresh-logs').click();
      await page.waitForTimeout(300);
      assert.equal(await page.getByTestId('ledger-empty').count(), 1);
      await assertLayoutStands(page);
      await page.getByTestId('tab-settings').click();
      await page.getByTestId('view-settings').waitFor();
    });
  });
});

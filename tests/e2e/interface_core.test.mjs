// The interface's core in Debian's chromium against the real loopback host:
// login, the session across a restart, log-out, balance refresh, the update
// check and the toast rule, with the service stand-in in place of the
// processing service. Run under tests/e2e/with-keyring.sh: the token lives in
// the credential store, which needs a Secret Service.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { invoke, launchBrowser, openPage, startHost, tempDir } from './harness.mjs';
import { DEMO_TOKEN, fakePrograms, settings, sqliteJson, startStandIn, submitToken, suiteToken } from './signed_in.mjs';

// Both programs known, so the environment dialog never covers the layout.
const programs = fakePrograms();
const { env } = programs;

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');
const hasKeyring = Boolean(process.env.TESSARINE_PRIVATE_KEYRING);
const NO_KEYRING = 'needs a Secret Service: run under tests/e2e/with-keyring.sh';

const TEXTS = {
  refusedDefault: 'We could not verify your connection token. Please ensure it is entered correctly.',
  timedOut: 'Connection timed out. The server is taking too long to respond.',
  balanceUpdated: 'Balance Updated',
  upToDate: 'Software Up-to-Date',
  upToDateDesc: `Tessarine is running the latest release (v${settings.APP_VERSION}).`,
};

// Written out by hand, apart from the code, as the seeded text must read.
const DEFAULT_INVOICE_LOGIC = readFileSync(
  join(sourceDir, 'tests/fixtures/default-invoice-logic.json'),
  'utf8',
);

// The root's logics show as the choices of the create-unit dialog.
async function logicChoices(page) {
  await page.getByTestId('create-unit').click();
  await page.getByTestId('create-unit-dialog').waitFor();
  const choices = await page.getByTestId('unit-logic').locator('option').allTextContents();
  await page.getByTestId('create-unit-close').click();
  return choices.filter((name) => name !== 'Default Algorithm');
}

const syncRequests = async (standIn) => (await standIn.state()).requests.filter((r) => r.action === 'sync');

describe('interface core', { concurrency: false }, () => {
  let standIn;
  let browser;

  before(async () => {
    standIn = await startStandIn();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await standIn?.stop();
    programs.remove();
  });
  beforeEach(() => standIn.control({ reset: true }));

  test('a first start shows the login, without an error box, and sends nothing', async () => {
    const host = await startHost({ env });
    const view = await openPage(host.url, { browser });
    try {
      const { page } = view;
      await page.getByTestId('token-input').waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(await page.getByTestId('token-input').inputValue(), '');
      assert.equal(await page.getByRole('button', { name: 'Activate Workstation' }).isDisabled(), true);
      assert.deepEqual(await syncRequests(standIn), []);
      assert.equal(existsSync(join(host.appData, 'local.db')), false);
    } finally {
      await view.close();
      await host.stop();
    }
  });

  for (const [name, refuseMessage, shown] of [
    ['the service’s message', 'This connection token was revoked.', 'This connection token was revoked.'],
    ['the default text without one', null, TEXTS.refusedDefault],
  ]) {
    test(`a refused token shows ${name}`, async () => {
      await standIn.control({ refuseMessage });
      const host = await startHost({ env });
      const view = await openPage(host.url, { browser });
      try {
        const { page } = view;
        await submitToken(page, suiteToken('unknown'));
        const alert = page.getByRole('alert');
        await alert.waitFor();
        assert.equal(await alert.textContent(), `⚠️ ${shown}`);
        assert.equal(await page.getByTestId('token-input').inputValue(), suiteToken('unknown'));
        if (hasKeyring) assert.deepEqual(await invoke(page, 'plugin:credentials|load'), { ok: true, value: null });
      } finally {
        await view.close();
        await host.stop();
      }
    });
  }

  for (const [name, slow] of [
    ['a stand-in that answers after 16 s', { delayMs: 16_000 }],
    ['a stand-in whose headers come in time but whose body comes after 16 s', { delayBodyMs: 16_000 }],
  ]) {
    test(`${name} gives the time-out text`, async () => {
      await standIn.control({ ...slow, actions: ['sync'] });
      const host = await startHost({ env });
      const view = await openPage(host.url, { browser });
      try {
        const { page } = view;
        await submitToken(page, DEMO_TOKEN);
        const alert = page.getByRole('alert');
        await alert.waitFor({ timeout: 30_000 });
        assert.equal(await alert.textContent(), `⚠️ ${TEXTS.timedOut}`);
        assert.ok(view.console.some((line) => line.startsWith('error: Sync Error:')), view.console.join('\n'));
      } finally {
        await view.close();
        await host.stop();
      }
    });
  }

  const CONNECTION_FAILED = 'Connection failed. Please check your internet or firewall.';
  const ODD_TOKEN = suiteToken('a&b#c d');
  for (const [name, setup, token, outcome] of [
    ['an error status with a success body signs in', { mode: 'error-status' }, DEMO_TOKEN, null],
    ['a token holding & # and a blank reaches the service whole', { accounts: { [ODD_TOKEN]: { balance: 5 } } }, ODD_TOKEN, null],
    ['a success answer without a user is a failed connection', { mode: 'no-user' }, DEMO_TOKEN, CONNECTION_FAILED],
    ['a body that is not JSON is a failed connection', { mode: 'non-json' }, DEMO_TOKEN, CONNECTION_FAILED],
    ['a cut connection is a failed connection', { mode: 'drop' }, DEMO_TOKEN, CONNECTION_FAILED],
  ]) {
    test(name, async () => {
      await standIn.control(setup);
      const host = await startHost({ env });
      const view = await openPage(host.url, { browser });
      try {
        const { page } = view;
        await submitToken(page, token);
        if (outcome === null) {
          await page.getByTestId('balance').waitFor();
          const [sync] = await syncRequests(standIn);
          assert.equal(new URLSearchParams(sync.query).get('token'), token);
        } else {
          await page.getByRole('alert').waitFor();
          assert.equal(await page.getByRole('alert').textContent(), `⚠️ ${outcome}`);
        }
      } finally {
        // The credential store outlives the host: leave it empty for the next case.
        if (hasKeyring) await invoke(view.page, 'plugin:credentials|clear');
        await view.close();
        await host.stop();
      }
    });
  }

  describe('signed in', { concurrency: false }, () => {
    let host;
    let view;
    // Made here rather than by the harness: it outlives the first host.
    const home = tempDir('home');

    before(async () => {
      await standIn.control({ reset: true });
      host = await startHost({ home, env });
      view = await openPage(host.url, { browser });
    });
    after(async () => {
      await view?.close();
      await host?.stop();
      rmSync(home, { recursive: true, force: true });
    });

    test('an accepted token opens the layout with the units and logics loaded', async () => {
      const { page } = view;
      await submitToken(page, DEMO_TOKEN);
      await page.getByTestId('balance').waitFor();
      assert.equal(await page.getByTestId('balance').textContent(), '₹ 250.00');
      assert.deepEqual(await logicChoices(page), ['Default Invoice Logic']);
      assert.equal(await page.getByTestId('unit').count(), 0);
    });

    test('the first store operation made local.db with three tables and the default logic', () => {
      const file = join(host.appData, 'local.db');
      const tables = sqliteJson(file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
      assert.deepEqual(tables.map((t) => t.name), ['extraction_history', 'projects', 'schemas']);
      const logics = sqliteJson(file, 'SELECT name, json_rules FROM schemas');
      assert.deepEqual(logics, [{ name: 'Default Invoice Logic', json_rules: DEFAULT_INVOICE_LOGIC }]);
      assert.equal(logics[0].json_rules.split('\n').length, 31);
    });

    test('the column upgrades that fail by design leave no line in the console', () => {
      // Each store operation runs them; a failed host call is not a failed load
      // (what Chromium reports for an answer with an error status).
      assert.deepEqual(view.console.filter((line) => /Failed to load resource: the server responded/.test(line)), []);
    });

    test('the session survives a restart of the host: the token comes back from the credential store', { skip: !hasKeyring && NO_KEYRING }, async () => {
      // A unit made behind the interface's back must show after the restart:
      // the lists are read from local.db again.
      const db = await invoke(view.page, 'plugin:sql|load', { db: 'sqlite:local.db' });
      await invoke(view.page, 'plugin:sql|execute', {
        db: db.value,
        query: 'INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)',
        values: ['Q3 Invoices', 'HalveneApp/Q3 Invoices.xlsx', null],
      });
      await view.close();
      await host.stop({ keepHome: true });

      const syncsBefore = (await syncRequests(standIn)).length;
      host = await startHost({ home: host.home, dataHome: host.dataHome, env });
      view = await openPage(host.url, { browser });
      const { page } = view;
      await page.getByTestId('balance').waitFor();
      assert.equal(await page.getByTestId('token-input').count(), 0);
      assert.deepEqual(await page.getByTestId('unit').allTextContents(), ['Q3 Invoices']);
      assert.deepEqual(await logicChoices(page), ['Default Invoice Logic']);
      const syncs = await syncRequests(standIn);
      assert.equal(syncs.length, syncsBefore + 1);
      assert.equal(new URLSearchParams(syncs.at(-1).query).get('token'), DEMO_TOKEN);
    });

    test('a balance refresh shows the new balance in the header', async () => {
      const { page } = view;
      await standIn.control({ balance: 123.45 });
      await page.getByTestId('refresh-balance').click();
      await page.getByTestId('toast-title').filter({ hasText: TEXTS.balanceUpdated }).waitFor();
      assert.equal(await page.getByTestId('balance').textContent(), '₹ 123.45');
      await page.getByTestId('toast-close').click();
    });

    for (const [latestVersion, outcome] of [
      ['2.1.0', 'up to date'],
      ['2.1.1', 'offer'],
      ['2.1', 'offer'],
    ]) {
      test(`an update check answered ${latestVersion} gives the ${outcome}`, async () => {
        const { page } = view;
        await standIn.control({ latestVersion, changelog: '' });
        await page.getByTestId('tab-settings').click();
        await page.getByTestId('check-update').click();
        if (outcome === 'up to date') {
          await page.getByTestId('toast-title').filter({ hasText: TEXTS.upToDate }).waitFor();
          assert.equal(await page.getByTestId('toast-desc').textContent(), TEXTS.upToDateDesc);
          assert.equal(await page.getByTestId('confirm-dialog').count(), 0);
          await page.getByTestId('toast-close').click();
        } else {
          await page.getByTestId('confirm-dialog').waitFor();
          assert.equal(await page.getByTestId('confirm-title').textContent(), `Update Available (v${latestVersion})`);
          assert.match(await page.getByTestId('confirm-desc').textContent(), /Performance and design refinements\./);
          await page.getByRole('button', { name: 'Cancel' }).click();
          assert.equal(await page.getByTestId('confirm-dialog').count(), 0);
        }
      });
    }

    test('two toasts 3 s apart: the first is replaced at once, the second lives its full 5 s', { skip: !hasKeyring && NO_KEYRING }, async () => {
      // The page's timers run on a clock the test moves by hand; the reload
      // signs in again from the stored token.
      const { page } = view;
      await page.clock.install();
      await page.reload();
      await page.getByTestId('balance').waitFor();
      await page.getByTestId('tab-settings').click();
      await page.clock.pauseAt(Date.now() + 1000);
      await standIn.control({ latestVersion: settings.APP_VERSION });
      const title = page.getByTestId('toast-title');

      await page.getByTestId('refresh-balance').click();
      await title.filter({ hasText: TEXTS.balanceUpdated }).waitFor();
      await page.clock.runFor(3000);
      // The first toast may lie over the button: use the keyboard.
      await page.getByTestId('check-update').press('Enter');
      await title.filter({ hasText: TEXTS.upToDate }).waitFor();
      assert.deepEqual(await title.allTextContents(), [TEXTS.upToDate]);

      // 7.9 s after the first: the first toast's hide (due at 5 s) must not
      // have taken the second.
      await page.clock.runFor(4900);
      assert.deepEqual(await title.allTextContents(), [TEXTS.upToDate]);
      await page.clock.runFor(200);
      await page.getByTestId('toast').waitFor({ state: 'detached' });
      await page.clock.resume();
    });

    test('log-out returns to an empty login without an error box and forgets the token', async () => {
      const { page } = view;
      await page.getByTestId('tab-settings').click();
      await page.getByTestId('logout').click();
      await page.getByTestId('token-input').waitFor();
      assert.equal(await page.getByTestId('token-input').inputValue(), '');
      assert.equal(await page.getByRole('alert').count(), 0);
      if (hasKeyring) assert.deepEqual(await invoke(page, 'plugin:credentials|load'), { ok: true, value: null });
    });
  });
});

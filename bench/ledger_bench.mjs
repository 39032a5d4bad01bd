// The history ledger with 5,000 rows, through the real loopback host and
// Debian's chromium, against the same page showing the same rows as plain
// text: the rows read from the store and written one line each (file, unit,
// local time, cost, units) into one block of text. Both are timed from the
// click to the frame after the rows are in the document; five interleaved
// rounds after a warm-up, medians.
// Goals: at most 2x the plain text; the tab's first rows within 300 ms.
//
// Not a test: prints figures. Needs a Secret Service for the login, so
// bench/run.sh starts it under tests/e2e/with-keyring.sh.
//   node bench/ledger_bench.mjs [ROWS]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, startHost } from '../tests/e2e/harness.mjs';
import { fakePrograms, signedIn, startStandIn } from '../tests/e2e/signed_in.mjs';

const ROWS = Number(process.argv[2] ?? 5000);
const ROUNDS = 5;
const programs = fakePrograms();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// In the page: resolves once `found()` holds, at the end of the next frame
// drawn after it, with the time since `start`.
const SHOWN = `(found, start) => new Promise((ok) => {
  const painted = () => requestAnimationFrame(() => setTimeout(() => ok(performance.now() - start), 0));
  if (found()) return painted();
  const watcher = new MutationObserver(() => {
    if (!found()) return;
    watcher.disconnect();
    painted();
  });
  watcher.observe(document.body, { childList: true, subtree: true });
})`;

// The tab, from the click on it to its first rows drawn.
const timedLedger = (page) =>
  page.evaluate(`(async () => {
    const shown = ${SHOWN};
    const start = performance.now();
    document.querySelector('[data-testid=tab-history]').click();
    return shown(() => document.querySelector('[data-testid=ledger-row]'), start);
  })()`);

// The floor: the same rows read from the store and shown as plain text, in a
// block over the page (React's own elements are left alone).
const timedPlainText = (page) =>
  page.evaluate(`(async () => {
    const shown = ${SHOWN};
    const start = performance.now();
    const rows = await window.__TESSARINE_IPC__.invoke('plugin:sql|select', {
      db: 'sqlite:local.db',
      query: 'SELECT h.*, p.project_name FROM extraction_history h LEFT JOIN projects p ON h.project_id = p.id ORDER BY h.created_at DESC',
      values: [],
    });
    const text = rows
      .map((r) => [r.filename, r.project_name ?? 'Deleted Project', new Date(r.created_at.replace(' ', 'T') + 'Z').toLocaleString(), '- ₹ ' + (r.units_consumed * 0.05).toFixed(2), r.units_consumed + ' Units'].join('  '))
      .join('\\n');
    const block = document.createElement('pre');
    block.id = 'bench-plain';
    block.style.cssText = 'position: fixed; inset: 0; margin: 0; overflow: auto; background: white';
    block.textContent = text;
    document.body.append(block);
    return shown(() => document.getElementById('bench-plain'), start);
  })()`);

const standIn = await startStandIn();
const host = await startHost({ env: programs.env });
const browser = await launchBrowser();
try {
  const { page } = await openPage(host.url, { browser });
  await signedIn(page);
  const db = join(host.appData, 'local.db');
  execFileSync('sqlite3', [
    db,
    `INSERT INTO projects (project_name, file_path) VALUES ('Ledger Bench', 'HalveneApp\\Ledger Bench.xlsx');
     WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS - 1})
     INSERT INTO extraction_history (project_id, filename, status, units_consumed, file_save_path, result_save_path, created_at)
     SELECT 1, 'invoice ' || i || '.pdf', CASE WHEN i % 7 THEN 'Completed' ELSE 'Failed' END, 400,
            '/stored/' || i || '.pdf', '/stored/' || i || '.pdf.json', datetime('2026-01-01', '+' || i || ' seconds') FROM n;`,
  ]);
  const home = async () => {
    await page.getByTestId('tab-home').click();
    await page.getByTestId('view-home').waitFor();
  };
  const ledger = [];
  const plain = [];
  let listed = 0;
  for (let round = -1; round < ROUNDS; round++) {
    await home();
    const l = await timedLedger(page);
    listed = await page.evaluate(() => document.querySelectorAll('[data-testid=ledger-row]').length);
    await home();
    const p = await timedPlainText(page);
    await page.evaluate(() => document.getElementById('bench-plain').remove());
    if (round >= 0) {
      ledger.push(l);
      plain.push(p);
    }
  }
  console.log(`ledger: ${ROWS} rows, the view against the same rows as plain text; ${ROUNDS} interleaved rounds, medians; load ${load()}`);
  console.log(`  first rows shown ${median(ledger).toFixed(0)} ms (goal <= 300 ms); plain text ${median(plain).toFixed(0)} ms; ratio ${(median(ledger) / median(plain)).toFixed(2)}x (goal <= 2x)`);
  console.log(`  ledger ms: ${ledger.map((x) => x.toFixed(0)).join(' ')}; plain ms: ${plain.map((x) => x.toFixed(0)).join(' ')}; cards in the document: ${listed}`);
} finally {
  await browser.close();
  await host.stop();
  await standIn.stop();
}

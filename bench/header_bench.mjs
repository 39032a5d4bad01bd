// The spreadsheet header read of the Intelligence Lab, through the real
// loopback host and Debian's chromium: the time from pressing the train
// button to the training request reaching the service, for a long sample
// spreadsheet, less the same for a spreadsheet of the same columns and one
// data row (the baseline, measured in the same run, interleaved). What is
// left is the header read of the long sheet in the page's worker.
//
//   long     150,000 rows of three numbers, no dimension (2 MB)
//   invoice  150,000 invoice rows of eight columns, texts shared (6.5 MB)
//
// Goal: the header of a 150,000-row workbook is read in well under a second
// (the read is stopped, and the headers dropped, at 5 s).
//
// Not a test: prints figures. Needs a Secret Service for the login, so
// bench/run.sh starts it under tests/e2e/with-keyring.sh.
//   node bench/header_bench.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { makePdf } from '../tools/service-stand-in/pdf.mjs';
import { longParsingXlsx } from '../tests/fixtures/spreadsheets.mjs';
import { launchBrowser, openPage, startHost, tempDir } from '../tests/e2e/harness.mjs';
import { fakePrograms, signedIn, startStandIn } from '../tests/e2e/signed_in.mjs';

const ROUNDS = Math.max(3, Number(process.argv[2] ?? 5));
const ROWS = 150_000;
const programs = fakePrograms();
const PDF = { name: 'invoice.pdf', mimeType: 'application/pdf', buffer: makePdf([['Invoice Number: BENCH-1', 'Total: 1.00']]) };

// Invoice rows as a bookkeeper's export holds them, by Debian's XlsxWriter
// (shared strings, a dimension, a date column).
function invoiceWorkbook(folder, rows) {
  const script = `
import sys, datetime, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1]); ws = wb.add_worksheet(); d = wb.add_format({'num_format': 'dd/mm/yyyy'})
for c, h in enumerate(['Invoice No', 'Date', 'Vendor', 'Description', 'Qty', 'Unit Price', 'Total', 'Currency']): ws.write(0, c, h)
base = datetime.datetime(2024, 1, 1)
for r in range(1, int(sys.argv[2]) + 1):
    ws.write_string(r, 0, 'INV-%07d' % r); ws.write_datetime(r, 1, base + datetime.timedelta(days=r % 365), d)
    ws.write_string(r, 2, 'Vendor %d' % (r % 50)); ws.write_string(r, 3, 'Item line %d of order %d' % (r % 7, r // 7))
    ws.write_number(r, 4, r % 13); ws.write_number(r, 5, (r % 997) / 10.0); ws.write_number(r, 6, (r % 13) * (r % 997) / 10.0)
    ws.write_string(r, 7, 'INR')
wb.close()
`;
  const file = join(folder, `invoices-${rows}.xlsx`);
  execFileSync('/usr/bin/python3', ['-c', script, file, String(rows)]);
  return readFileSync(file);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const folder = tempDir('header-bench');
  const sheets = [
    ['long', 'Date, Vendor, Total', longParsingXlsx(ROWS), longParsingXlsx(2)],
    ['invoice', 'Invoice No, Date, Vendor', invoiceWorkbook(folder, ROWS), invoiceWorkbook(folder, 1)],
  ];
  const standIn = await startStandIn();
  const browser = await launchBrowser();
  const host = await startHost({ env: programs.env });
  const view = await openPage(host.url, { browser });
  const page = view.page;
  try {
    await page.setViewportSize({ width: 1200, height: 800 });
    await signedIn(page);
    await page.getByTestId('tab-lab').click();
    await page.getByTestId('view-lab').waitFor();
    await page.getByTestId('sample-pdf-input').setInputFiles(PDF);

    // Pressing train to the training request arriving, for one spreadsheet.
    const timed = async (name, buffer, headers) => {
      await page.getByTestId('sample-excel-input').setInputFiles({ name, mimeType: 'application/octet-stream', buffer });
      let arrived;
      const reached = new Promise((resolve) => (arrived = resolve));
      const isTraining = (url) => url.searchParams.get('action') === 'process';
      await page.route(isTraining, async (route) => {
        arrived(performance.now());
        const prompt = route.request().postDataBuffer()?.toString('latin1') ?? '';
        if (!prompt.includes(`column headers: [${headers}`)) console.error(`${name}: the prompt names no headers`);
        await route.continue();
      });
      const started = performance.now();
      await page.getByTestId('train').click();
      const ms = (await reached) - started;
      await page.unroute(isTraining);
      const toast = page.getByTestId('toast');
      await toast.waitFor();
      await toast.getByTestId('toast-close').click();
      return ms;
    };

    console.log(`header read: ${ROWS.toLocaleString('en')} rows, press to request, less a one-row sheet of the same columns; median of ${ROUNDS}`);
    console.log('  sheet        MB   long ms  base ms  header ms   ratio');
    for (const [label, headers, long, short] of sheets) {
      const longTimes = [];
      const shortTimes = [];
      await timed(`${label}-warm.xlsx`, short, headers.split(',')[0]);
      for (let round = 0; round < ROUNDS; round += 1) {
        shortTimes.push(await timed(`${label}-1.xlsx`, short, headers));
        longTimes.push(await timed(`${label}-${ROWS}.xlsx`, long, headers));
      }
      const [l, s] = [median(longTimes), median(shortTimes)];
      console.log(
        `  ${label.padEnd(9)} ${(long.length / 1e6).toFixed(1).padStart(5)} ${l.toFixed(0).padStart(9)} ${s.toFixed(0).padStart(8)} ${(l - s).toFixed(0).padStart(10)} ${(l / s).toFixed(2).padStart(7)}`,
      );
    }
    console.log(`  load: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
  } finally {
    await view.close();
    await host.stop();
    await browser.close();
    await standIn.stop();
    programs.remove();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();

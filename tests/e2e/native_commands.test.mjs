// The workbook commands through the page's bridge and the real host, in a
// throw-away home whose XDG user dirs name the desktop.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, openPage, startHost, tempDir } from './harness.mjs';

const UNIT = 'Acme Invoices';
const INVALID_NAME = 'Invalid unit name: it cannot be used as a file name.';

describe('native workbook commands', () => {
  let host, view, home, desktop, opened;

  before(async () => {
    home = tempDir('native-home');
    desktop = join(home, 'Bureau');
    mkdirSync(desktop, { recursive: true });
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DESKTOP_DIR="$HOME/Bureau"\n');
    // The opener records its arguments instead of opening anything.
    opened = join(home, 'opened.json');
    mkdirSync(join(home, 'bin'));
    const opener = join(home, 'bin/xdg-open');
    // Written beside the log and renamed into place, so the test never reads
    // it half-written.
    writeFileSync(
      opener,
      `#!/usr/bin/node\nconst fs = require('fs');\nfs.writeFileSync(${JSON.stringify(opened + '.part')}, JSON.stringify(process.argv.slice(2)));\nfs.renameSync(${JSON.stringify(opened + '.part')}, ${JSON.stringify(opened)});\n`,
    );
    chmodSync(opener, 0o755);
    host = await startHost({ home, env: { PATH: `${join(home, 'bin')}:${process.env.PATH}` } });
    view = await openPage(host.url);
  });
  after(async () => {
    await view?.close();
    await host?.stop();
  });

  const workbook = () => join(host.appData, 'HalveneApp', `${UNIT}.xlsx`);
  const report = () => join(desktop, `${UNIT}_Report.xlsx`);

  test('append_to_excel writes the workbook and export_to_desktop copies it', async () => {
    const rows = [{ b: 1, a: 'x' }, { c: true, a: 'y' }];
    assert.deepEqual(await invoke(view.page, 'append_to_excel', { projectName: UNIT, data: rows }), { ok: true, value: null });
    assert.ok(existsSync(workbook()));
    assert.equal(readFileSync(workbook()).subarray(0, 2).toString(), 'PK');

    assert.deepEqual(await invoke(view.page, 'export_to_desktop', { projectName: UNIT }), { ok: true, value: null });
    assert.deepEqual(readFileSync(report()), readFileSync(workbook()));

    // A rebuild, then a second export replaces the report.
    assert.deepEqual(await invoke(view.page, 'append_to_excel', { projectName: UNIT, data: [{ only: 'row' }] }), {
      ok: true,
      value: null,
    });
    const before = readFileSync(report());
    assert.deepEqual(await invoke(view.page, 'export_to_desktop', { projectName: UNIT }), { ok: true, value: null });
    assert.deepEqual(readFileSync(report()), readFileSync(workbook()));
    assert.notDeepEqual(readFileSync(report()), before);
  });

  for (const [label, args] of [
    ['slash', { projectName: 'a/b', data: [] }],
    ['dots', { projectName: '..', data: [] }],
    ['empty', { projectName: '', data: [] }],
    ['colon', { projectName: 'C:evil', data: [] }],
  ]) {
    test(`a bad unit name is refused (${label})`, async () => {
      const folder = join(host.appData, 'HalveneApp');
      const beforeFiles = existsSync(folder) ? readdirSync(folder).sort() : [];
      assert.deepEqual(await invoke(view.page, 'append_to_excel', args), { ok: false, error: INVALID_NAME });
      assert.deepEqual(await invoke(view.page, 'export_to_desktop', { projectName: args.projectName }), {
        ok: false,
        error: INVALID_NAME,
      });
      assert.deepEqual(existsSync(folder) ? readdirSync(folder).sort() : [], beforeFiles);
    });
  }

  test('the limits are refused with their texts and the workbook stays', async () => {
    const before = readFileSync(workbook());
    assert.deepEqual(await invoke(view.page, 'append_to_excel', { projectName: UNIT, data: [{ a: 'x'.repeat(40000) }] }), {
      ok: false,
      error: "String exceeds Excel's limit of 32,767 characters.",
    });
    const wide = Object.fromEntries(Array.from({ length: 16385 }, (_, i) => [`k${i}`, 'v']));
    assert.deepEqual(await invoke(view.page, 'append_to_excel', { projectName: UNIT, data: [wide] }), {
      ok: false,
      error: "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).",
    });
    assert.deepEqual(readFileSync(workbook()), before);
  });

  test('export of a unit without a workbook is file-not-found', async () => {
    assert.deepEqual(await invoke(view.page, 'export_to_desktop', { projectName: 'Never Run' }), {
      ok: false,
      error: 'No such file or directory (os error 2)',
    });
    assert.ok(!existsSync(join(desktop, 'Never Run_Report.xlsx')));
  });

  test('argument failures name the key and the command', async () => {
    assert.deepEqual(await invoke(view.page, 'append_to_excel', { data: [] }), {
      ok: false,
      error: 'invalid args `projectName` for command `append_to_excel`: command append_to_excel missing required key projectName',
    });
    const missingData = await invoke(view.page, 'append_to_excel', { projectName: UNIT });
    assert.equal(missingData.ok, false);
    assert.match(missingData.error, /^invalid args `data` for command `append_to_excel`: /);
    assert.deepEqual(await invoke(view.page, 'append_to_excel', { projectName: UNIT, data: null }), { ok: true, value: null });
    const numberPath = await invoke(view.page, 'open_file', { path: 5 });
    assert.equal(numberPath.ok, false);
    assert.match(numberPath.error, /^invalid args `path` for command `open_file`: /);
  });

  test('open_file starts the opener with the path as its one argument', async () => {
    const path = join(home, 'stored copies', 'march invoice.pdf');
    assert.deepEqual(await invoke(view.page, 'open_file', { path }), { ok: true, value: null });
    for (let i = 0; i < 500 && !existsSync(opened); i++) await new Promise((r) => setTimeout(r, 10));
    assert.deepEqual(JSON.parse(readFileSync(opened, 'utf8')), [path]);
  });
});

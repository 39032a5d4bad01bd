// The service stand-in that the browser suites talk to: its answers must keep
// the service's wire contract, or every suite above it tests the wrong thing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { get as httpGet } from 'node:http';
import { createInterface } from 'node:readline';
import { after, before, beforeEach, describe, it } from 'node:test';
import { makePdf } from '../../tools/service-stand-in/pdf.mjs';
import { createStandIn } from '../../tools/service-stand-in/stand-in.mjs';

const PREFIX = 'tk_';
const DEMO = `${PREFIX}demo`;
let standIn;
let api;
let base;

const control = (c) => fetch(`${base}__control`, { method: 'POST', body: JSON.stringify(c) }).then((r) => r.json());
const state = () => fetch(`${base}__state`).then((r) => r.json());
const get = (query) => fetch(`${api}?${query}`).then((r) => r.json());

function processForm(pdf, prompt, name = 'invoice.pdf') {
  const form = new FormData();
  form.append('file', new Blob([pdf], { type: 'application/pdf' }), name);
  form.append('prompt', prompt);
  return form;
}
const post = (query, body) => fetch(`${api}?${query}`, { method: 'POST', body }).then((r) => r.json());
const content = (reply) => reply.choices[0].message.content;
const unfence = (text) => text.replace(/^```json\n/, '').replace(/\n```$/, '');

const INVOICE = makePdf([
  ['ACME Supplies Ltd', 'Invoice Number: INV-2041', 'Date: 2025-01-31', 'Vendor: ACME', 'Total Amount: 1,250.00'],
  ['Vendor Name: Beta Corp', 'Invoice Number: B-7'],
]);
const LOGIC = JSON.stringify({
  type: 'array',
  items: { type: 'object', properties: { Document_Date: {}, Vendor_Name: {}, Invoice_Number: {}, Total_Amount: {} } },
});
const WITH_LOGIC = `Apply this specific extraction logic (JSON Schema) to the document. Return ONLY a raw JSON array of objects representing the rows to be added to a spreadsheet.\n\nSCHEMA:\n${LOGIC}`;
const GENERIC = 'Extract all key data from this document into a structured JSON array of objects suitable for a spreadsheet.';

before(async () => {
  standIn = createStandIn({ tokenPrefix: PREFIX });
  api = await standIn.listen(0);
  base = api.replace(/api\.php$/, '');
});
after(() => standIn.close());
beforeEach(() => control({ reset: true }));

describe('sync and check_update', () => {
  const cases = [
    ['the demo token', `action=sync&token=${DEMO}`, (r) => r.status === 'success' && r.user.balance === 250],
    ['an unknown token', `action=sync&token=${PREFIX}nobody`, (r) => r.status === 'error' && r.message !== ''],
    ['a known name without the prefix', 'action=sync&token=demo', (r) => r.status === 'error'],
    ['no token at all', 'action=sync', (r) => r.status === 'error'],
    ['check_update', 'action=check_update', (r) => r.latest_version === '2.1.0'],
  ];
  for (const [name, query, accepted] of cases) {
    it(name, async () => assert.ok(accepted(await get(query))));
  }

  it('takes a percent-encoded token with & and # whole', async () => {
    const token = `${PREFIX}a&b#c d`;
    await control({ accounts: { [token]: { balance: 7 } } });
    const reply = await get(`action=sync&token=${encodeURIComponent(token)}`);
    assert.equal(reply.user.balance, 7);
  });

  it('answers the latest version and changelog that were set', async () => {
    await control({ latestVersion: '2.2.0', changelog: 'Faster OCR.' });
    assert.deepEqual(await get('action=check_update'), { latest_version: '2.2.0', changelog: 'Faster OCR.' });
  });
});

describe('process', () => {
  it('fills a logic\'s properties from the text, one row per page, fenced', async () => {
    const reply = await post(`action=process&token=${DEMO}`, processForm(INVOICE, WITH_LOGIC));
    assert.deepEqual(JSON.parse(unfence(content(reply))), [
      { Document_Date: '2025-01-31', Vendor_Name: 'ACME', Invoice_Number: 'INV-2041', Total_Amount: '1,250.00' },
      { Document_Date: '', Vendor_Name: 'Beta Corp', Invoice_Number: 'B-7', Total_Amount: '' },
    ]);
    assert.equal(reply.usage.total_tokens, 800);
  });

  it('answers every labelled value for the generic prompt', async () => {
    const reply = await post(`action=process&token=${DEMO}`, processForm(INVOICE, GENERIC));
    assert.deepEqual(JSON.parse(unfence(content(reply)))[1], { 'Vendor Name': 'Beta Corp', 'Invoice Number': 'B-7' });
  });

  it('charges the balance, which the next sync shows', async () => {
    await post(`action=process&token=${DEMO}`, processForm(INVOICE, GENERIC));
    assert.equal((await get(`action=sync&token=${DEMO}`)).user.balance, 250 - 800 * 0.05);
  });

  const training = [
    ['the headers a prompt names, in order', '[Date, Vendor, 42]', ['Date', 'Vendor', '42']],
    ['the document\'s labels without headers', null, ['Invoice Number', 'Date', 'Vendor', 'Total Amount', 'Vendor Name']],
  ];
  for (const [name, headers, columns] of training) {
    it(`trains a schema of ${name}`, async () => {
      const hint = headers
        ? `The target output format MUST extract exactly the following column headers: ${headers}. Please design the JSON Schema matching these column keys exactly. `
        : 'The target output format is defined by the reference file: "map.xlsx". ';
      const reply = await post(`action=process&token=${DEMO}&bypass=0`, processForm(INVOICE, `Analyze this document and the reference requirements. ${hint}Generate...`));
      const text = content(reply);
      const schema = JSON.parse(text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1));
      assert.deepEqual(schema.items.required, columns);
      assert.equal(schema.type, 'array');
    });
  }

  const failures = [
    ['bytes that are no PDF', () => processForm(Buffer.from('plain text'), GENERIC), {}],
    ['a balance too low', () => processForm(INVOICE, GENERIC), { balance: 1 }],
    ['an unknown token', () => processForm(INVOICE, GENERIC), { accounts: { [DEMO]: null } }],
  ];
  for (const [name, form, setup] of failures) {
    it(`refuses ${name} without choices and charges nothing`, async () => {
      await control(setup);
      const before = (await state()).accounts[DEMO]?.balance;
      const reply = await post(`action=process&token=${DEMO}`, form());
      assert.equal(reply.choices, undefined);
      assert.equal(reply.success, false);
      assert.equal(typeof reply.error, 'string');
      assert.equal((await state()).accounts[DEMO]?.balance, before);
    });
  }

  it('logs the parts in the order they came', async () => {
    await post(`action=process&token=${DEMO}`, processForm(INVOICE, GENERIC, 'a b.pdf'));
    const [entry] = (await state()).requests;
    assert.deepEqual([entry.parts, entry.fileName, entry.prompt], [['file', 'prompt'], 'a b.pdf', GENERIC]);
  });
});

describe('extraction answers', () => {
  const ROWS = [
    { 'Invoice Number': 'INV-2041', Date: '2025-01-31', Vendor: 'ACME', 'Total Amount': '1,250.00' },
    { 'Vendor Name': 'Beta Corp', 'Invoice Number': 'B-7' },
  ];
  const send = () => fetch(`${api}?action=process&token=${DEMO}`, { method: 'POST', body: processForm(INVOICE, GENERIC) });
  const answers = [
    ['fenced', async (r) => assert.deepEqual(JSON.parse(unfence(content(await r.json()))), ROWS)],
    ['bare', async (r) => assert.deepEqual(JSON.parse(content(await r.json())), ROWS)],
    ['object', async (r) => assert.deepEqual(JSON.parse(content(await r.json())), ROWS[0])],
    ['empty', async (r) => assert.equal(content(await r.json()), '[]')],
    ['prose', async (r) => assert.match(content(await r.json()), /^Here are the rows I found:\n\[.*\]\nLet me know/s)],
    ['no-usage', async (r) => assert.equal('usage' in (await r.json()), false)],
    ['zero-usage', async (r) => assert.equal((await r.json()).usage.total_tokens, 0)],
    ['error', async (r) => assert.deepEqual([r.status, await r.json()], [200, { success: false, status: 'error', error: 'Quota.' }])],
    ['http-error', async (r) => assert.deepEqual([r.status, await r.json()], [500, { success: false, status: 'error', error: 'Quota.' }])],
    ['html', async (r) => assert.rejects(r.json(), SyntaxError)],
    ['truncated', async (r) => assert.rejects(r.text())],
    ['large', async (r) => assert.ok(content(await r.json()).length > 1_000_000)],
    ['not-text', async (r) => assert.equal(content(await r.json()), 42)],
  ];
  for (const [kind, check] of answers) {
    it(`answers ${kind}`, async () => {
      await control({ processAnswer: kind, processError: 'Quota.', largeBytes: 2_000_000 });
      await check(await send());
    });
  }

  it('takes queued answers one per request, then the standing one', async () => {
    await control({ processAnswers: ['empty', 'error'] });
    const kinds = [];
    for (let i = 0; i < 3; i++) kinds.push((await (await send()).json()).choices?.[0].message.content ?? 'error');
    assert.equal(kinds[0], '[]');
    assert.equal(kinds[1], 'error');
    assert.match(kinds[2], /^```json/);
  });

  it('holds a hung request open, and counts requests in flight', async () => {
    await control({ processAnswer: 'hang' });
    const abort = new AbortController();
    const hung = send.call(null);
    const pending = fetch(`${api}?action=process&token=${DEMO}`, { method: 'POST', body: processForm(INVOICE, GENERIC), signal: abort.signal });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await state()).processMaxInFlight, 2);
    abort.abort();
    await assert.rejects(pending);
    await control({ reset: true });
    standIn.server.closeAllConnections();
    await assert.rejects(hung);
  });
});

describe('marketplace', () => {
  it('lists the catalogue without rules, marking what the account owns', async () => {
    await get(`action=download_model&token=${DEMO}&model_id=102`);
    const { success, data } = await get(`action=list_models&token=${DEMO}`);
    assert.equal(success, true);
    assert.deepEqual(data.map((m) => [m.id, m.is_purchased, 'json_rules' in m]), [[101, false, false], [102, true, false]]);
  });

  const downloads = [
    ['a free model', 101, { already_owned: false, price_paid: 0 }, 250],
    ['a priced model', 102, { already_owned: false, price_paid: 49.5 }, 200.5],
  ];
  for (const [name, id, expected, balance] of downloads) {
    it(`downloads ${name}, then again free as already owned`, async () => {
      const first = await get(`action=download_model&token=${DEMO}&model_id=${id}`);
      assert.deepEqual({ already_owned: first.data.already_owned, price_paid: first.data.price_paid }, expected);
      const second = await get(`action=download_model&token=${DEMO}&model_id=${id}`);
      assert.deepEqual([second.data.already_owned, second.data.price_paid], [true, 0]);
      assert.equal((await state()).accounts[DEMO].balance, balance);
    });
  }

  it('refuses an unknown model with a message', async () => {
    const reply = await get(`action=download_model&token=${DEMO}&model_id=999`);
    assert.deepEqual([reply.success, typeof reply.message], [false, 'string']);
  });

  const uploads = [
    ['rules as a text', { name: 'Mine', description: '', json_rules: '{"type":"array"}' }, true],
    ['rules as an object', { name: 'Mine', description: '', json_rules: { type: 'array' } }, false],
    ['no name', { name: ' ', description: '', json_rules: '{}' }, false],
  ];
  for (const [name, body, accepted] of uploads) {
    it(`upload with ${name}: ${accepted ? 'taken' : 'refused'}`, async () => {
      const reply = await post(`action=upload_model&token=${DEMO}`, JSON.stringify(body));
      assert.equal(reply.success, accepted);
      assert.equal((await state()).submissions.length, accepted ? 1 : 0);
    });
  }
});

describe('controls', () => {
  const modes = [
    ['refuse with a message', { mode: 'refuse', refuseMessage: 'Token revoked.' }, async (r) => assert.deepEqual(await r.json(), { status: 'error', message: 'Token revoked.' })],
    ['refuse without a message', { mode: 'refuse', refuseMessage: null }, async (r) => assert.deepEqual(await r.json(), { status: 'error' })],
    ['non-json', { mode: 'non-json' }, async (r) => assert.rejects(r.json(), SyntaxError)],
    ['error-status', { mode: 'error-status' }, async (r) => assert.deepEqual([r.status, (await r.json()).status], [500, 'success'])],
    ['no-user', { mode: 'no-user' }, async (r) => assert.deepEqual(await r.json(), { status: 'success' })],
  ];
  for (const [name, setup, check] of modes) {
    it(`sync under ${name}`, async () => {
      await control(setup);
      await check(await fetch(`${api}?action=sync&token=${DEMO}`));
    });
  }

  it('cuts the connection in drop mode', async () => {
    await control({ mode: 'drop' });
    await assert.rejects(fetch(`${api}?action=sync&token=${DEMO}`));
  });

  it('limits a mode to the actions named', async () => {
    await control({ mode: 'refuse', actions: ['sync'] });
    assert.equal((await get(`action=sync&token=${DEMO}`)).status, 'error');
    assert.equal((await get(`action=list_models&token=${DEMO}`)).success, true);
  });

  it('answers the actions named with a fixed text, logging a process request\'s parts, charging nothing', async () => {
    await control({ actions: ['process', 'list_models'], answer: { text: '{"success":true,"choices":"x"}', status: 502 } });
    const processed = await fetch(`${api}?action=process&token=${DEMO}&bypass=0`, { method: 'POST', body: processForm(INVOICE, 'Train.') });
    assert.deepEqual([processed.status, await processed.text()], [502, '{"success":true,"choices":"x"}']);
    assert.equal(await (await fetch(`${api}?action=list_models&token=${DEMO}`)).text(), '{"success":true,"choices":"x"}');
    assert.equal((await get(`action=sync&token=${DEMO}`)).user.balance, 250);
    const [entry] = (await state()).requests;
    assert.deepEqual([entry.parts, entry.prompt], [['file', 'prompt'], 'Train.']);
  });

  it('marks models as owned without a download', async () => {
    await control({ owned: { [DEMO]: [101] } });
    const { data } = await get(`action=list_models&token=${DEMO}`);
    assert.deepEqual(data.map((m) => [m.id, m.is_purchased]), [[101, true], [102, false]]);
    const download = await get(`action=download_model&token=${DEMO}&model_id=101`);
    assert.deepEqual([download.data.already_owned, download.data.price_paid], [true, 0]);
  });

  it('sends the headers, then the body after the delay, whole', async () => {
    await control({ delayBodyMs: 200 });
    const reply = await fetch(`${api}?action=sync&token=${DEMO}`);
    assert.equal(reply.status, 200);
    assert.equal((await reply.json()).status, 'success');
  });
});

describe('scopes', () => {
  // Two suites at once against one stand-in: each steers and reads its own scope.
  const scopeControl = (scope, c) =>
    fetch(`${base}__control?scope=${scope}`, { method: 'POST', body: JSON.stringify(c) }).then((r) => r.json());
  const scopeState = (scope) => fetch(`${base}__state?scope=${scope}`).then((r) => r.json());
  const demoOf = (scope) => `${DEMO}~${scope}`;
  const syncFrom = (token, origin) =>
    fetch(`${api}?action=sync&token=${encodeURIComponent(token)}`, { headers: origin ? { Origin: origin } : {} }).then((r) => r.json());

  beforeEach(async () => {
    await scopeControl('a', { reset: true });
    await scopeControl('b', { reset: true });
  });

  const cases = [
    ['a mode set in one scope leaves the other answering', { mode: 'refuse', refuseMessage: 'Scope a refuses.' }, async () => {
      assert.deepEqual(await syncFrom(demoOf('a')), { status: 'error', message: 'Scope a refuses.' });
      assert.equal((await syncFrom(demoOf('b'))).user.balance, 250);
      assert.equal((await get(`action=sync&token=${DEMO}`)).user.balance, 250);
    }],
    ['an unknown token of a scope is refused with that scope\'s message', { refuseMessage: 'Unknown in a.' }, async () => {
      assert.deepEqual(await syncFrom(`${PREFIX}nobody~a`), { status: 'error', message: 'Unknown in a.' });
      assert.deepEqual(await syncFrom(`${PREFIX}nobody~b`), { status: 'error', message: 'Invalid or expired connection token.' });
    }],
    ['a balance set in one scope is that scope\'s demo account\'s alone', { balance: 3 }, async () => {
      assert.equal((await syncFrom(demoOf('a'))).user.balance, 3);
      assert.equal((await syncFrom(demoOf('b'))).user.balance, 250);
    }],
    ['a request is logged in its own scope only', {}, async () => {
      await syncFrom(demoOf('a'));
      assert.deepEqual((await scopeState('a')).requests.map((r) => r.action), ['sync']);
      assert.deepEqual((await scopeState('b')).requests, []);
      assert.deepEqual((await state()).requests, []);
    }],
    ['a token naming a scope nobody made belongs to the default scope', {}, async () => {
      await control({ refuseMessage: 'Default refuses.' });
      assert.deepEqual(await syncFrom(`${PREFIX}demo~nowhere`), { status: 'error', message: 'Default refuses.' });
    }],
    ['an update check without a token follows the last token of its Origin', { latestVersion: '9.9.9' }, async () => {
      const check = (origin) => fetch(`${api}?action=check_update`, { headers: { Origin: origin } }).then((r) => r.json());
      await syncFrom(demoOf('a'), 'http://127.0.0.1:40001');
      await syncFrom(demoOf('b'), 'http://127.0.0.1:40002');
      assert.equal((await check('http://127.0.0.1:40001')).latest_version, '9.9.9');
      assert.equal((await check('http://127.0.0.1:40002')).latest_version, '2.1.0');
      assert.equal((await get('action=check_update')).latest_version, '2.1.0');
    }],
    ['a reset of one scope keeps the other\'s state', { balance: 4 }, async () => {
      await scopeControl('b', { balance: 5 });
      await scopeControl('a', { reset: true });
      assert.equal((await syncFrom(demoOf('a'))).user.balance, 250);
      assert.equal((await syncFrom(demoOf('b'))).user.balance, 5);
    }],
  ];
  for (const [name, steerA, check] of cases) {
    it(name, async () => {
      await scopeControl('a', steerA);
      await check();
    });
  }

  it('refuses a scope name that is not a plain word', async () => {
    const reply = await fetch(`${base}__control?scope=${encodeURIComponent('a b/c')}`, { method: 'POST', body: '{}' });
    assert.equal(reply.status, 400);
  });
});

describe('connections', () => {
  it('never puts a time limit on an idle connection that the client may send its next request on', async () => {
    const headers = await new Promise((ok, fail) => httpGet(`${api}?action=check_update`, (r) => r.resume().on('end', () => ok(r.headers))).on('error', fail));
    assert.equal(headers.connection, 'keep-alive');
    assert.equal(headers['keep-alive'], undefined);
  });
});

describe('CORS', () => {
  const origins = [
    ['tessarine://localhost', true],
    ['http://127.0.0.1:41234', true],
    ['https://evil.example', false],
  ];
  for (const [origin, allowed] of origins) {
    it(`${allowed ? 'allows' : 'does not allow'} ${origin}`, async () => {
      const preflight = await fetch(`${api}?action=upload_model`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
      });
      assert.equal(preflight.status, 204);
      assert.equal(preflight.headers.get('access-control-allow-origin'), allowed ? origin : null);
      const reply = await fetch(`${api}?action=check_update`, { headers: { Origin: origin } });
      assert.equal(reply.headers.get('access-control-allow-origin'), allowed ? origin : null);
    });
  }
});

describe('command line', () => {
  it('prints its endpoint first and takes the token prefix from the settings file', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'stand-in-cli-'));
    const settingsFile = join(folder, 'ui-settings.json');
    writeFileSync(settingsFile, JSON.stringify({ SERVICE_SITE_URL: 'http://127.0.0.1:1', TOKEN_PREFIX: 'cli_' }));
    const child = spawn(process.execPath, [new URL('../../tools/service-stand-in/server.mjs', import.meta.url).pathname, '--port', '0'], {
      env: { ...process.env, TESSARINE_UI_SETTINGS: settingsFile },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    try {
      const url = await new Promise((ok) => createInterface({ input: child.stdout }).once('line', ok));
      assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/api\.php$/);
      assert.equal((await fetch(`${url}?action=sync&token=cli_demo`).then((r) => r.json())).status, 'success');
    } finally {
      child.kill('SIGTERM');
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

// A local stand-in for the processing service: the six actions of its wire
// contract on one endpoint, /api.php, plus a control interface for tests.
//
//   POST /__control  JSON, merged into the controls (see CONTROL_DEFAULTS),
//                    plus: reset (true: back to the start state), accounts
//                    ({token: partial account}, null removes), balance (of
//                    `token`, default the demo token), catalogue (the models),
//                    owned ({token: [model ids]}).
//   GET  /__state    the whole state as JSON, including a log of requests.
//
// Both take `?scope=NAME`: a scope is a whole state of its own (controls,
// accounts, catalogue, log), made on first use, so that suites running at the
// same time against one stand-in never see or steer each other. A request
// belongs to the scope its token names after SCOPE_MARK (see scopedToken);
// a request without a token (check_update) to the scope of the last token
// sent from its Origin. Everything else, `make run` included, is the default
// scope, whose demo token is TOKEN_PREFIX + "demo".
//
// Answers are deterministic: rows and schemas are drawn from the PDF's text.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { extractRows, pdfPages, promptSchema, trainedSchemaText } from './documents.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));

// The settings the interface was compiled with (TOKEN_PREFIX, SERVICE_SITE_URL).
export function readUiSettings() {
  const file = process.env.TESSARINE_UI_SETTINGS ?? resolve(HERE, '../../build/ui-settings.json');
  return JSON.parse(readFileSync(file, 'utf8'));
}

// Separates a scope's name from the rest of a token.
export const SCOPE_MARK = '~';
const SCOPE_NAME = /^[A-Za-z0-9_.-]{1,64}$/;

// The token `name` has in `scope` ('' is the default scope).
export const scopedToken = (tokenPrefix, name, scope = '') => `${tokenPrefix}${name}${scope === '' ? '' : SCOPE_MARK + scope}`;

// The rupees the service bills per consumed unit (the interface's WALLET_RATE).
const RATE = 0.05;
// Units consumed per page of a processed document.
const UNITS_PER_PAGE = 400;

const CONTROL_DEFAULTS = {
  // "normal" | "refuse" (the action's own refusal) | "non-json" (an HTML
  // page) | "error-status" (the normal answer with HTTP 500) | "drop" (the
  // connection is cut) | "no-user" (sync: success without a user).
  mode: 'normal',
  // Actions the mode and delays apply to; null for all.
  actions: null,
  // Wait before anything is sent; wait after the headers, before the body.
  delayMs: 0,
  delayBodyMs: 0,
  // Extraction requests wait until this many have been in flight at once (at
  // most two minutes), so a test of overlapping runs needs no race; 0 for none.
  holdUntilInFlight: 0,
  // The refusal's message; null leaves the field out.
  refuseMessage: 'Invalid or expired connection token.',
  // A fixed answer for the actions named, in place of the computed one:
  // {text, status (200 unless given)}, sent as JSON whatever the text holds
  // (an empty text, a broken object, `choices` of the wrong type). Nothing is
  // charged or stored. null answers normally.
  answer: null,
  latestVersion: '2.1.0',
  changelog: '',
  // How extraction requests (process without bypass) are answered: one of
  // PROCESS_ANSWERS. `processAnswers` is a queue taken one per request before
  // `processAnswer` applies, so a test can fail the second file of a run.
  processAnswer: 'fenced',
  processAnswers: [],
  // The text of the "error" and "http-error" answers.
  processError: 'The document could not be processed. Please try again.',
  // Size of the "large" answer's content, in bytes (about).
  largeBytes: 50 * 1024 * 1024,
};

// fenced: the rows as a fenced JSON array (the usual answer); bare: the array
// unfenced; object: the first row alone, unfenced; empty: []; prose: the
// array inside sentences; no-usage / zero-usage: fenced, usage left out or 0;
// error: success false and `error`, no choices; http-error: the same with
// HTTP 500; html: an HTML page; truncated: half the body, then the
// connection is cut; hang: no answer at all; large: a fenced array of about
// largeBytes; not-text: content that is a number.
export const PROCESS_ANSWERS = [
  'fenced',
  'bare',
  'object',
  'empty',
  'prose',
  'no-usage',
  'zero-usage',
  'error',
  'http-error',
  'html',
  'truncated',
  'hang',
  'large',
  'not-text',
];

function demoAccount(name, email, balance) {
  return {
    name,
    email,
    balance,
    key_id: 17,
    use_custom_key: 0,
    app_charge_per_page: 0.5,
    custom_charge_per_page: 0.25,
    ocr_rate_per_page: 0.1,
    input_rate_per_million: 12.5,
    output_rate_per_million: 50,
    bypass_completions: 0,
  };
}

const INVOICE_LINES_SCHEMA = {
  type: 'array',
  items: {
    type: 'object',
    properties: { Item: { type: 'string' }, Quantity: { type: 'string' }, Amount: { type: 'string' } },
  },
};

function startCatalogue() {
  return [
    {
      id: 101,
      name: 'Purchase Order Lines',
      price: 0,
      description: 'Line items of purchase orders.',
      downloads: 12,
      uploaded_by: 'ops@halvene.test',
      json_rules: INVOICE_LINES_SCHEMA,
    },
    {
      id: 102,
      name: 'GST Invoice',
      price: 49.5,
      description: 'Indian GST invoices with tax lines.',
      downloads: 3,
      uploaded_by: 'tax.desk@halvene.test',
      json_rules: JSON.stringify({ type: 'array', items: { type: 'object', properties: { GSTIN: { type: 'string' } } } }, null, 2),
    },
  ];
}

function startState(tokenPrefix, scope) {
  return {
    tokenPrefix,
    scope,
    control: { ...CONTROL_DEFAULTS, processAnswers: [] },
    accounts: { [scopedToken(tokenPrefix, 'demo', scope)]: demoAccount('Asha Verma', 'asha.verma@halvene.test', 250) },
    // token -> ids of models the account owns
    owned: {},
    catalogue: startCatalogue(),
    submissions: [],
    requests: [],
    // Extraction requests being answered now, and the most at any one time.
    processInFlight: 0,
    processMaxInFlight: 0,
  };
}

const json = (status, body) => ({ status, type: 'application/json', body: JSON.stringify(body) });
const round2 = (n) => Math.round(n * 100) / 100;

// Answers for a token the service does not know, in each action's own form.
function refusal(action, message) {
  const m = message === null ? {} : { message };
  switch (action) {
    case 'sync':
      return { status: 'error', ...m };
    case 'process':
      return { success: false, status: 'error', ...(message === null ? {} : { error: message }) };
    default:
      return { success: false, ...m };
  }
}

export function createStandIn({ tokenPrefix = readUiSettings().TOKEN_PREFIX } = {}) {
  // scope name -> its state; a reset replaces the state object, so a request
  // still being answered keeps the one it arrived in.
  const scopes = new Map([['', startState(tokenPrefix, '')]]);
  const scopeState = (name) => {
    if (!scopes.has(name)) scopes.set(name, startState(tokenPrefix, name));
    return scopes.get(name);
  };
  // Origin -> scope of the last token sent from it, for requests without one.
  const originScopes = new Map();
  const ORIGINS_KEPT = 1000;

  function requestScope(query, origin) {
    const token = query.get('token');
    if (token === null) return originScopes.get(origin) ?? '';
    const mark = token.lastIndexOf(SCOPE_MARK);
    const named = mark < 0 ? '' : token.slice(mark + 1);
    const scope = scopes.has(named) ? named : '';
    if (origin !== undefined) {
      originScopes.delete(origin);
      originScopes.set(origin, scope);
      if (originScopes.size > ORIGINS_KEPT) originScopes.delete(originScopes.keys().next().value);
    }
    return scope;
  }

  const account = (state, token) => (token && token.startsWith(state.tokenPrefix) ? state.accounts[token] : undefined);
  const charge = (state, token, rupees) => {
    state.accounts[token].balance = round2(state.accounts[token].balance - rupees);
  };

  // Notes the parts of a process request in the log; gives them back.
  async function readProcessForm(request, logEntry) {
    const form = await request.formData();
    const file = form.get('file');
    const prompt = form.get('prompt');
    logEntry.parts = [...form.keys()];
    logEntry.fileName = file?.name ?? null;
    logEntry.fileSize = file instanceof Blob ? file.size : null;
    logEntry.prompt = typeof prompt === 'string' ? prompt : null;
    return { file, prompt };
  }

  // A request still being read when a test resets the stand-in charges, and
  // takes its answer from, the state it arrived in (`own`), never the next test's.
  async function processDocument(own, token, query, request, logEntry) {
    const { file, prompt } = await readProcessForm(request, logEntry);
    if (!(file instanceof Blob) || typeof prompt !== 'string') {
      return json(400, { success: false, status: 'error', error: 'Expected the parts file and prompt.' });
    }
    let pages;
    try {
      pages = await pdfPages(Buffer.from(await file.arrayBuffer()));
    } catch (e) {
      return json(200, { success: false, status: 'error', error: e.message });
    }
    const units = UNITS_PER_PAGE * Math.max(pages.length, 1);
    if (own.accounts[token].balance < units * RATE) {
      return json(200, { success: false, status: 'error', error: 'Insufficient balance. Please recharge your wallet.' });
    }
    charge(own, token, units * RATE);

    const training = query.get('bypass') === '0';
    if (training) {
      const content = `Here is the extraction logic for your spreadsheet:\n\`\`\`json\n${trainedSchemaText(pages, prompt)}\n\`\`\`\nEach row maps to one object.`;
      return json(200, { success: true, choices: [{ index: 0, message: { role: 'assistant', content } }], usage: { total_tokens: units } });
    }
    const kind = own.control.processAnswers.length > 0 ? own.control.processAnswers.shift() : own.control.processAnswer;
    logEntry.answer = kind;
    return extractionAnswer(own, kind, extractRows(pages, promptSchema(prompt)), units);
  }

  function extractionAnswer(state, kind, rows, units) {
    const reply = (content, usage = { total_tokens: units }) =>
      json(200, { success: true, choices: [{ index: 0, message: { role: 'assistant', content } }], ...(usage === null ? {} : { usage }) });
    const fenced = (value) => `\`\`\`json\n${JSON.stringify(value, null, 2)}\n\`\`\``;
    switch (kind) {
      case 'bare':
        return reply(JSON.stringify(rows));
      case 'object':
        return reply(JSON.stringify(rows[0] ?? {}));
      case 'empty':
        return reply('[]');
      case 'prose':
        return reply(`Here are the rows I found:\n${JSON.stringify(rows)}\nLet me know if you need more.`);
      case 'no-usage':
        return reply(fenced(rows), null);
      case 'zero-usage':
        return reply(fenced(rows), { total_tokens: 0 });
      case 'error':
        return json(200, { success: false, status: 'error', error: state.control.processError });
      case 'http-error':
        return json(500, { success: false, status: 'error', error: state.control.processError });
      case 'html':
        return { status: 200, type: 'text/html', body: '<html><body><h1>504 Gateway Time-out</h1></body></html>' };
      case 'truncated':
        return { ...reply(fenced(rows)), truncate: true };
      case 'hang':
        return { hang: true };
      case 'large': {
        const row = { Description: 'x'.repeat(200), Amount: '1.00' };
        const count = Math.max(1, Math.ceil(state.control.largeBytes / (JSON.stringify(row).length + 1)));
        return reply(`\`\`\`json\n${JSON.stringify(Array.from({ length: count }, () => row))}\n\`\`\``);
      }
      case 'not-text':
        return reply(42);
      default:
        return reply(fenced(rows));
    }
  }

  function downloadModel(state, token, modelId) {
    const model = state.catalogue.find((m) => String(m.id) === modelId);
    if (!model) return json(200, { success: false, message: 'Model not found.' });
    const owned = (state.owned[token] ??= []);
    const alreadyOwned = owned.includes(model.id);
    const price = alreadyOwned ? 0 : Math.max(Number(model.price) || 0, 0);
    if (state.accounts[token].balance < price) return json(200, { success: false, message: 'Insufficient balance for this model.' });
    charge(state, token, price);
    if (!alreadyOwned) owned.push(model.id);
    model.downloads = (model.downloads ?? 0) + 1;
    return json(200, {
      success: true,
      data: { name: model.name, json_rules: model.json_rules, already_owned: alreadyOwned, price_paid: price },
    });
  }

  async function uploadModel(state, token, request, logEntry) {
    let body;
    try {
      body = JSON.parse(await request.text());
    } catch {
      return json(400, { success: false, message: 'The body is not JSON.' });
    }
    logEntry.body = body;
    if (typeof body?.name !== 'string' || body.name.trim() === '') return json(200, { success: false, message: 'A name is required.' });
    if (typeof body.json_rules !== 'string') return json(200, { success: false, message: 'json_rules must be a text.' });
    state.submissions.push({ token, name: body.name, description: body.description, json_rules: body.json_rules });
    return json(200, { success: true, message: 'Submitted for review.' });
  }

  async function answerAction(state, action, query, request, logEntry) {
    if (action === 'check_update') {
      return json(200, { latest_version: state.control.latestVersion, changelog: state.control.changelog });
    }
    const token = query.get('token');
    const known = account(state, token);
    const actions = ['sync', 'process', 'list_models', 'upload_model', 'download_model'];
    if (!actions.includes(action)) return json(400, { status: 'error', success: false, message: `Unknown action: ${action}` });
    if (!known) return json(200, refusal(action, state.control.refuseMessage));
    switch (action) {
      case 'sync':
        return json(200, { status: 'success', user: known });
      case 'process':
        return processDocument(state, token, query, request, logEntry);
      case 'list_models': {
        const owned = state.owned[token] ?? [];
        const data = state.catalogue.map(({ json_rules: _rules, ...m }) => ({ ...m, is_purchased: owned.includes(m.id) }));
        return json(200, { success: true, data });
      }
      case 'upload_model':
        return uploadModel(state, token, request, logEntry);
      default:
        return downloadModel(state, token, query.get('model_id'));
    }
  }

  function controlled(state, action, answer) {
    const { mode, refuseMessage } = state.control;
    switch (mode) {
      case 'refuse':
        return json(200, action === 'check_update' ? {} : refusal(action, refuseMessage));
      case 'non-json':
        return { status: 200, type: 'text/html', body: '<html><body>502 Bad Gateway</body></html>' };
      case 'error-status':
        return { ...answer, status: 500 };
      case 'no-user':
        return action === 'sync' ? json(200, { status: 'success' }) : answer;
      default:
        return answer;
    }
  }

  function applyControl(scope, c) {
    if (c.reset) scopes.set(scope, startState(tokenPrefix, scope));
    const state = scopeState(scope);
    for (const key of Object.keys(CONTROL_DEFAULTS)) if (key in c) state.control[key] = c[key];
    for (const [token, fields] of Object.entries(c.accounts ?? {})) {
      if (fields === null) delete state.accounts[token];
      else state.accounts[token] = { ...(state.accounts[token] ?? demoAccount('Test Account', 'test@halvene.test', 0)), ...fields };
    }
    if ('balance' in c) {
      const token = c.token ?? scopedToken(tokenPrefix, 'demo', scope);
      state.accounts[token] = { ...(state.accounts[token] ?? demoAccount('Test Account', 'test@halvene.test', 0)), balance: c.balance };
    }
    if (Array.isArray(c.catalogue)) state.catalogue = c.catalogue;
    // {token: [model ids]}: models the account owns without a download.
    for (const [token, ids] of Object.entries(c.owned ?? {})) state.owned[token] = [...ids];
  }

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function handle(req, res) {
    const url = new URL(req.url, 'http://stand-in');
    const origin = req.headers.origin;
    const cors = {};
    if (origin && (origin === 'tessarine://localhost' || /^http:\/\/(127\.0\.0\.1|([0-9a-z-]+\.)?localhost)(:\d+)?$/.test(origin))) {
      cors['Access-Control-Allow-Origin'] = origin;
      cors.Vary = 'Origin';
    }
    const send = ({ status, type, body }) => {
      res.writeHead(status, { ...cors, 'Content-Type': `${type}; charset=utf-8`, 'Cache-Control': 'no-store' });
      res.end(body);
    };

    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors,
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Content-Type',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    if (url.pathname === '/__state' || url.pathname === '/__control') {
      const scope = url.searchParams.get('scope') ?? '';
      if (scope !== '' && !SCOPE_NAME.test(scope)) return send(json(400, { error: `Not a scope name: ${scope}` }));
      if (url.pathname === '/__state' && req.method === 'GET') return send(json(200, scopeState(scope)));
      if (url.pathname === '/__control' && req.method === 'POST') {
        try {
          applyControl(scope, JSON.parse(await new Response(req).text()));
        } catch (e) {
          return send(json(400, { error: String(e.message ?? e) }));
        }
        return send(json(200, scopeState(scope).control));
      }
    }
    if (url.pathname !== '/api.php') {
      return send({ status: 200, type: 'text/html', body: '<html><body><h1>Tessarine service stand-in</h1></body></html>' });
    }

    const state = scopes.get(requestScope(url.searchParams, origin));
    const action = url.searchParams.get('action') ?? '';
    const logEntry = { method: req.method, action, query: url.search, contentType: req.headers['content-type'] ?? null };
    state.requests.push(logEntry);
    if (state.requests.length > 500) state.requests.shift();

    const extraction = action === 'process' && url.searchParams.get('bypass') === null;
    if (extraction) {
      // A reset meanwhile starts a fresh count in a fresh state.
      state.processInFlight += 1;
      state.processMaxInFlight = Math.max(state.processMaxInFlight, state.processInFlight);
      res.once('close', () => (state.processInFlight -= 1));
      const until = Date.now() + 120_000;
      while (state.processMaxInFlight < state.control.holdUntilInFlight && Date.now() < until) await sleep(20);
    }
    const { actions, delayMs, delayBodyMs, mode } = state.control;
    const applies = actions === null || actions.includes(action);
    if (applies && delayMs > 0) await sleep(delayMs);
    if (applies && mode === 'drop') return req.socket.destroy();

    const request = new Request(new URL(req.url, 'http://stand-in'), {
      method: req.method,
      headers: Object.entries(req.headers).filter(([, v]) => typeof v === 'string'),
      body: req.method === 'POST' ? req : undefined,
      duplex: 'half',
    });
    let answer;
    const fixed = applies ? state.control.answer : null;
    try {
      if (fixed) {
        if (action === 'process') await readProcessForm(request, logEntry);
        answer = { status: fixed.status ?? 200, type: 'application/json', body: String(fixed.text ?? '') };
      } else {
        answer = await answerAction(state, action, url.searchParams, request, logEntry);
      }
    } catch (e) {
      answer = json(500, { success: false, status: 'error', error: `Stand-in failure: ${e.message ?? e}` });
    }
    if (answer.hang) return; // held open until the client or close() ends it
    if (applies && !fixed) answer = controlled(state, action, answer);
    logEntry.status = answer.status;
    if (answer.truncate) {
      const bytes = Buffer.from(answer.body);
      res.writeHead(answer.status, { ...cors, 'Content-Type': `${answer.type}; charset=utf-8`, 'Content-Length': bytes.length });
      res.write(bytes.subarray(0, bytes.length >> 1));
      setTimeout(() => req.socket.destroy(), 50);
      return;
    }

    if (applies && delayBodyMs > 0) {
      res.writeHead(answer.status, { ...cors, 'Content-Type': `${answer.type}; charset=utf-8` });
      res.flushHeaders();
      await sleep(delayBodyMs);
      if (!res.destroyed) res.end(answer.body);
      return;
    }
    send(answer);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end(String(e));
    });
  });
  // Idle connections stay open until the client ends them: a server that
  // closes one while a loaded client sends its next request on it resets that
  // request.
  server.keepAliveTimeout = 0;
  return {
    server,
    // The default scope's state; `scope(name)` another's.
    get state() {
      return scopes.get('');
    },
    scope: (name) => scopeState(name),
    listen(port = 0, host = '127.0.0.1') {
      return new Promise((ok, fail) => {
        server.once('error', fail);
        server.listen(port, host, () => ok(`http://${host}:${server.address().port}/api.php`));
      });
    },
    close() {
      server.closeAllConnections();
      return new Promise((ok) => server.close(() => ok()));
    },
  };
}

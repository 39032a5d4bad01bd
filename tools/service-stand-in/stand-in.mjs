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

function startState(tokenPrefix) {
  return {
    tokenPrefix,
    control: { ...CONTROL_DEFAULTS, processAnswers: [] },
    accounts: { [`${tokenPrefix}demo`]: demoAccount('Asha Verma', 'asha.verma@halvene.test', 250) },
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
  let state = startState(tokenPrefix);

  const account = (token) => (token && token.startsWith(state.tokenPrefix) ? state.accounts[token] : undefined);
  const charge = (token, rupees, at = state) => {
    at.accounts[token].balance = round2(at.accounts[token].balance - rupees);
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

  async function processDocument(token, query, request, logEntry) {
    // A request still being read when a test resets the stand-in charges,
    // and takes its answer from, the state it arrived in, never the next test's.
    const own = state;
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
    charge(token, units * RATE, own);

    const training = query.get('bypass') === '0';
    if (training) {
      const content = `Here is the extraction logic for your spreadsheet:\n\`\`\`json\n${trainedSchemaText(pages, prompt)}\n\`\`\`\nEach row maps to one object.`;
      return json(200, { success: true, choices: [{ index: 0, message: { role: 'assistant', content } }], usage: { total_tokens: units } });
    }
    const kind = own.control.processAnswers.length > 0 ? own.control.processAnswers.shift() : own.control.processAnswer;
    logEntry.answer = kind;
    return extractionAnswer(kind, extractRows(pages, promptSchema(prompt)), units);
  }

  function extractionAnswer(kind, rows, units) {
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

  function downloadModel(token, modelId) {
    const model = state.catalogue.find((m) => String(m.id) === modelId);
    if (!model) return json(200, { success: false, message: 'Model not found.' });
    const owned = (state.owned[token] ??= []);
    const alreadyOwned = owned.includes(model.id);
    const price = alreadyOwned ? 0 : Math.max(Number(model.price) || 0, 0);
    if (state.accounts[token].balance < price) return json(200, { success: false, message: 'Insufficient balance for this model.' });
    charge(token, price);
    if (!alreadyOwned) owned.push(model.id);
    model.downloads = (model.downloads ?? 0) + 1;
    return json(200, {
      success: true,
      data: { name: model.name, json_rules: model.json_rules, already_owned: alreadyOwned, price_paid: price },
    });
  }

  async function uploadModel(token, request, logEntry) {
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

  async function answerAction(action, query, request, logEntry) {
    if (action === 'check_update') {
      return json(200, { latest_version: state.control.latestVersion, changelog: state.control.changelog });
    }
    const token = query.get('token');
    const known = account(token);
    const actions = ['sync', 'process', 'list_models', 'upload_model', 'download_model'];
    if (!actions.includes(action)) return json(400, { status: 'error', success: false, message: `Unknown action: ${action}` });
    if (!known) return json(200, refusal(action, state.control.refuseMessage));
    switch (action) {
      case 'sync':
        return json(200, { status: 'success', user: known });
      case 'process':
        return processDocument(token, query, request, logEntry);
      case 'list_models': {
        const owned = state.owned[token] ?? [];
        const data = state.catalogue.map(({ json_rules: _rules, ...m }) => ({ ...m, is_purchased: owned.includes(m.id) }));
        return json(200, { success: true, data });
      }
      case 'upload_model':
        return uploadModel(token, request, logEntry);
      default:
        return downloadModel(token, query.get('model_id'));
    }
  }

  function controlled(action, query, answer) {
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

  function applyControl(c) {
    if (c.reset) state = startState(state.tokenPrefix);
    for (const key of Object.keys(CONTROL_DEFAULTS)) if (key in c) state.control[key] = c[key];
    for (const [token, fields] of Object.entries(c.accounts ?? {})) {
      if (fields === null) delete state.accounts[token];
      else state.accounts[token] = { ...(state.accounts[token] ?? demoAccount('Test Account', 'test@halvene.test', 0)), ...fields };
    }
    if ('balance' in c) {
      const token = c.token ?? `${state.tokenPrefix}demo`;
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
    if (url.pathname === '/__state' && req.method === 'GET') return send(json(200, state));
    if (url.pathname === '/__control' && req.method === 'POST') {
      try {
        applyControl(JSON.parse(await new Response(req).text()));
      } catch (e) {
        return send(json(400, { error: String(e.message ?? e) }));
      }
      return send(json(200, state.control));
    }
    if (url.pathname !== '/api.php') {
      return send({ status: 200, type: 'text/html', body: '<html><body><h1>Tessarine service stand-in</h1></body></html>' });
    }

    const action = url.searchParams.get('action') ?? '';
    const logEntry = { method: req.method, action, query: url.search, contentType: req.headers['content-type'] ?? null };
    state.requests.push(logEntry);
    if (state.requests.length > 500) state.requests.shift();

    const extraction = action === 'process' && url.searchParams.get('bypass') === null;
    if (extraction) {
      const counted = state; // a reset meanwhile starts a fresh count
      counted.processInFlight += 1;
      counted.processMaxInFlight = Math.max(counted.processMaxInFlight, counted.processInFlight);
      res.once('close', () => (counted.processInFlight -= 1));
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
        answer = await answerAction(action, url.searchParams, request, logEntry);
      }
    } catch (e) {
      answer = json(500, { success: false, status: 'error', error: `Stand-in failure: ${e.message ?? e}` });
    }
    if (answer.hang) return; // held open until the client or close() ends it
    if (applies && !fixed) answer = controlled(action, url.searchParams, answer);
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
  return {
    server,
    get state() {
      return state;
    },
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

// The page's own style through the loopback host in Debian's chromium: the
// first screen never waits on the web-font host, the fonts and the palette
// are the interface's own, and the base rules hold.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, startHost } from './harness.mjs';

const settings = process.env.TESSARINE_UI_SETTINGS
  ? JSON.parse(readFileSync(process.env.TESSARINE_UI_SETTINGS, 'utf8'))
  : { WEB_FONT_STYLESHEET_URL: 'https://fonts.googleapis.com/css2' };

// The palette of the visual language, shade by shade.
const PALETTE = {
  white: '#fff',
  black: '#000',
  'slate-50': '#f8fafc', 'slate-100': '#f1f5f9', 'slate-200': '#e2e8f0', 'slate-300': '#cbd5e1', 'slate-400': '#94a3b8',
  'slate-500': '#64748b', 'slate-600': '#475569', 'slate-700': '#334155', 'slate-800': '#1e293b', 'slate-900': '#0f172a',
  'indigo-50': '#eef2ff', 'indigo-100': '#e0e7ff', 'indigo-200': '#c7d2fe', 'indigo-300': '#a5b4fc', 'indigo-400': '#818cf8',
  'indigo-500': '#6366f1', 'indigo-600': '#4f46e5', 'indigo-700': '#4338ca', 'indigo-800': '#3730a3',
  'violet-200': '#ddd6fe', 'violet-500': '#8b5cf6', 'violet-600': '#7c3aed',
  'emerald-50': '#ecfdf5', 'emerald-100': '#d1fae5', 'emerald-200': '#a7f3d0', 'emerald-400': '#34d399',
  'emerald-500': '#10b981', 'emerald-600': '#059669', 'emerald-700': '#047857',
  'rose-50': '#fff1f2', 'rose-100': '#ffe4e6', 'rose-400': '#fb7185', 'rose-500': '#f43f5e', 'rose-600': '#e11d48',
  'amber-50': '#fffbeb', 'amber-100': '#fef3c7', 'amber-500': '#f59e0b', 'amber-600': '#d97706', 'amber-700': '#b45309',
  'red-50': '#fef2f2', 'red-100': '#fee2e2', 'red-500': '#ef4444', 'red-600': '#dc2626',
  'green-500': '#22c55e',
  'pink-200': '#fbcfe8',
  'cyan-200': '#a5f3fc',
};

const rgb = (hex) => {
  const h = hex.length === 4 ? hex.replace(/[0-9a-f]/gi, (d) => d + d).slice(1) : hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

// A browser context whose requests to the web-font host, and optionally to
// the credential store, are held open until the suite ends, as a font host
// that never answers would.
async function heldContext(browser, { holdCredentialStore = false } = {}) {
  const context = await browser.newContext();
  const held = [];
  const fontSheet = new URL(settings.WEB_FONT_STYLESHEET_URL);
  await context.route(
    (url) => url.host === fontSheet.host,
    (route) => held.push(route),
  );
  if (holdCredentialStore) {
    await context.route(
      (url) => decodeURIComponent(url.pathname).includes('plugin:credentials'),
      (route) => held.push(route),
    );
    // Calls on the IPC socket: every one goes through but the credential
    // store's, which is never answered (a message is head length, head, body).
    await context.routeWebSocket(
      (url) => url.pathname === '/ipc-socket',
      (ws) => {
        const server = ws.connectToServer();
        ws.onMessage((message) => {
          const bytes = Buffer.from(message);
          const head = JSON.parse(bytes.subarray(4, 4 + bytes.readUInt32BE(0)).toString());
          if (!head.command.startsWith('plugin:credentials')) server.send(message);
        });
      },
    );
  }
  return {
    context,
    held,
    async close() {
      await Promise.all(held.map((route) => route.abort().catch(() => {})));
      await context.close();
    },
  };
}

describe('page and visual style', { skip: !settings.WEB_FONT_STYLESHEET_URL && 'built without a web-font style sheet' }, () => {
  let host, browser, view, page;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    view = await heldContext(browser);
    page = await view.context.newPage();
    await page.goto(host.url, { waitUntil: 'commit' });
  });
  after(async () => {
    await view?.close();
    await browser?.close();
    await host?.stop();
  });

  // Beside the same page with a font host that refuses at once.
  test('the first screen is drawn at once while the font host holds its answer', async () => {
    const firstPaint = (p) =>
      p
        .waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0, null, { timeout: 60_000 })
        .then(() => p.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime));
    await firstPaint(page);
    assert.equal(view.held.length, 1, 'the web-font style sheet was asked for and is still unanswered');

    const refusing = await browser.newContext();
    try {
      await refusing.route((url) => url.host === new URL(settings.WEB_FONT_STYLESHEET_URL).host, (route) => route.abort());
      const other = await refusing.newPage();
      await other.goto(host.url, { waitUntil: 'commit' });
      // Drawn either way; that the held page drew while its font request was
      // still open is what shows the font host never holds the first screen
      // (a comparison of the two times would measure the machine's load).
      assert.ok((await firstPaint(other)) > 0);
    } finally {
      await refusing.close();
    }
    await page.getByTestId('token-input').waitFor({ timeout: 10_000 });
  });

  test('the page draws in its own fonts, with the font host silent', async () => {
    const faces = [
      ...[300, 400, 500, 600, 700].map((w) => `${w} 16px Inter`),
      ...[300, 400, 500, 600, 700, 800, 900].map((w) => `${w} 16px Outfit`),
    ];
    for (const face of faces) {
      const loaded = await page.evaluate(async (f) => (await document.fonts.load(f)).map((x) => x.status), face);
      assert.deepEqual(loaded, ['loaded'], face);
    }
  });

  test('the theme holds exactly the palette', async () => {
    const declared = await page.evaluate(() => {
      const found = {};
      const walk = (rules) => {
        for (const rule of rules) {
          if (rule.cssRules) walk(rule.cssRules);
          if (!rule.style) continue;
          for (const name of rule.style) {
            if (name.startsWith('--color-')) found[name.slice('--color-'.length)] = rule.style.getPropertyValue(name).trim();
          }
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      return found;
    });
    assert.deepEqual(declared, PALETTE);
  });

  test('elements of the login screen show the palette’s values', async () => {
    const cases = [
      ['heading text', 'h1', 'color', 'slate-800'],
      ['subtitle text', 'h1 + p', 'color', 'slate-400'],
      ['help title', 'ol', 'color', 'slate-600'],
      ['site link', 'ol button', 'color', 'indigo-600'],
      ['token prefix tile', 'ol code', 'background-color', 'indigo-100'],
      ['focused token field', '[data-testid=token-input]', 'background-color', 'white'],
      ['focused token field border', '[data-testid=token-input]', 'border-top-color', 'indigo-500'],
      ['disabled sign-in button', 'button[disabled]', 'background-color', 'indigo-300'],
    ];
    for (const [label, selector, property, shade] of cases) {
      const value = await page.$eval(selector, (el, p) => getComputedStyle(el).getPropertyValue(p), property);
      assert.equal(value, rgb(PALETTE[shade]), `${label} (${selector} ${property}) should be ${shade}`);
    }
  });

  test('base rules: pointing hand on buttons, grey borders and placeholders', async () => {
    const found = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.innerHTML =
        '<button>b</button><button disabled>d</button><div style="border-width:1px">x</div><input placeholder="p">';
      document.body.append(probe);
      const [button, disabled, boxed, input] = probe.children;
      const result = {
        button: getComputedStyle(button).cursor,
        disabled: getComputedStyle(disabled).cursor,
        border: getComputedStyle(boxed).borderTopColor,
        borderStyle: getComputedStyle(boxed).borderTopStyle,
        placeholder: getComputedStyle(input, '::placeholder').color,
      };
      probe.remove();
      return result;
    });
    assert.deepEqual(found, {
      button: 'pointer',
      disabled: 'default',
      border: rgb('#e5e7eb'),
      borderStyle: 'solid',
      placeholder: rgb('#9ca3af'),
    });
  });

  test('the syncing screen keeps to the widest letter spacing', async () => {
    const sync = await heldContext(browser, { holdCredentialStore: true });
    try {
      const syncPage = await sync.context.newPage();
      await syncPage.goto(host.url, { waitUntil: 'commit' });
      const text = syncPage.getByText('Synchronizing Secure Session...');
      await text.waitFor({ timeout: 10_000 });
      const style = await text.evaluate((el) => {
        const s = getComputedStyle(el);
        return { fontSize: parseFloat(s.fontSize), letterSpacing: parseFloat(s.letterSpacing), family: s.fontFamily };
      });
      assert.ok(style.letterSpacing <= style.fontSize * 0.1 + 1e-6, `letter spacing ${style.letterSpacing}px at ${style.fontSize}px`);
      assert.match(style.family, /^Outfit/);
    } finally {
      await sync.close();
    }
  });
});

// A small W3C WebDriver client for WebKitWebDriver, which drives the real
// WebKitGTK window of the automation build.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
    s.on('error', fail);
  });
}

export async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const call = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  return {
    async newSession(binary, args = []) {
      const value = await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      });
      const id = value.sessionId;
      return {
        id,
        get: (path) => call('GET', `/session/${id}${path}`),
        post: (path, body = {}) => call('POST', `/session/${id}${path}`, body),
        delete: (path = '') => call('DELETE', `/session/${id}${path}`),
        // Types `text` into the element the CSS selector finds (WebDriver keys:
        // "\uE007" is Enter).
        type: async (selector, text) => {
          const found = await call('POST', `/session/${id}/element`, { using: 'css selector', value: selector });
          const element = Object.values(found)[0];
          await call('POST', `/session/${id}/element/${element}/value`, { text });
        },
        // Clicks the element the CSS selector finds, as a user would: the
        // command returns even when the click opens one of the engine's own
        // prompts (window.confirm, window.alert).
        click: async (selector) => {
          const found = await call('POST', `/session/${id}/element`, { using: 'css selector', value: selector });
          await call('POST', `/session/${id}/element/${Object.values(found)[0]}/click`, {});
        },
        // The engine's own prompt: its text, and the user's answer.
        alertText: () => call('GET', `/session/${id}/alert/text`),
        acceptAlert: () => call('POST', `/session/${id}/alert/accept`, {}),
        dismissAlert: () => call('POST', `/session/${id}/alert/dismiss`, {}),
        // Waits until the selector finds an element in the page.
        waitFor: async (selector, timeoutMs = 20000) => {
          const deadline = Date.now() + timeoutMs;
          for (;;) {
            const r = await fetch(`${base}/session/${id}/elements`, {
              method: 'POST',
              headers: { 'Content-Type': 'application/json' },
              body: JSON.stringify({ using: 'css selector', value: selector }),
            });
            if (r.ok && (await r.json()).value.length > 0) return;
            if (Date.now() > deadline) throw new Error(`${selector} did not appear`);
            await new Promise((ok) => setTimeout(ok, 100));
          }
        },
        // Runs `body` as an async function in the page and answers its result.
        run: (body, args = []) =>
          call('POST', `/session/${id}/execute/async`, {
            script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done({ rejected: String(e) }));`,
            args,
          }),
      };
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}

// Links that would open a new window go to the desktop's opener; every other
// click keeps its normal effect.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, startHost, tempDir } from './harness.mjs';

let host, view, openerLog;

before(async () => {
  const bin = tempDir('opener');
  openerLog = join(bin, 'opened.log');
  // A stand-in for xdg-open, found first on PATH.
  const opener = join(bin, 'xdg-open');
  // One line per start: the argument count, then each argument.
  writeFileSync(opener, `#!/bin/sh\nprintf '%s' "$#" >> '${openerLog}'\nfor a in "$@"; do printf ' [%s]' "$a" >> '${openerLog}'; done\necho >> '${openerLog}'\n`);
  chmodSync(opener, 0o755);
  host = await startHost({ env: { PATH: `${bin}:${process.env.PATH}` } });
  view = await openPage(host.url);
});

after(async () => {
  await view?.close();
  await host?.stop();
});

const opened = () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').trim().split('\n').filter(Boolean) : []);

async function waitForOpened(count) {
  for (let i = 0; i < 50 && opened().length < count; i++) await new Promise((r) => setTimeout(r, 50));
  return opened();
}

// Each case clicks one anchor with a synthetic event; a listener added after
// the host's records whether the click was taken over, then stops navigation.
const cases = [
  { name: 'https link with target _blank', href: 'https://example.com/a', target: '_blank', init: {}, taken: true },
  { name: 'http link without target', href: 'http://example.com/b', target: '', init: {}, taken: false },
  { name: 'ctrl-click on http link', href: 'http://example.com/c', target: '', init: { ctrlKey: true }, taken: true },
  { name: 'shift-click on mailto link', href: 'mailto:someone@example.com', target: '', init: { shiftKey: true }, taken: true },
  { name: 'ctrl-click on tel link', href: 'tel:+911234567890', target: '', init: { ctrlKey: true }, taken: true },
  { name: 'file link with target _blank', href: 'file:///etc/passwd', target: '_blank', init: {}, taken: false },
  { name: 'middle button', href: 'https://example.com/d', target: '_blank', init: { button: 1 }, taken: false },
  { name: 'alt held', href: 'https://example.com/e', target: '_blank', init: { altKey: true }, taken: false },
  { name: 'meta held', href: 'https://example.com/f', target: '_blank', init: { metaKey: true }, taken: false },
  { name: 'already cancelled by the page', href: 'https://example.com/g', target: '_blank', init: {}, cancelFirst: true, taken: false },
  { name: 'click on a child of the anchor', href: 'https://example.com/h', target: '_blank', init: {}, child: true, taken: true },
  { name: 'anchor without address', href: null, target: '_blank', init: {}, taken: false },
];

test('link clicks: taken over exactly when they would open a new window', async () => {
  let expectedOpens = 0;
  for (const c of cases) {
    const prevented = await view.page.evaluate((c) => {
      const a = document.createElement('a');
      if (c.href !== null) a.setAttribute('href', c.href);
      if (c.target) a.target = c.target;
      const span = document.createElement('span');
      span.textContent = 'link';
      a.append(span);
      document.body.append(a);
      if (c.cancelFirst) a.addEventListener('click', (e) => e.preventDefault(), { once: true });
      let seen = null;
      const late = (e) => {
        seen = e.defaultPrevented;
        e.preventDefault();
      };
      window.addEventListener('click', late);
      (c.child ? span : a).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...c.init }));
      window.removeEventListener('click', late);
      a.remove();
      return seen;
    }, c);
    const expected = c.taken || !!c.cancelFirst;
    assert.equal(prevented, expected, c.name);
    if (c.taken) {
      expectedOpens += 1;
      const lines = await waitForOpened(expectedOpens);
      assert.equal(lines.at(-1), `1 [${new URL(c.href).href}]`, c.name);
    }
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(opened().length, expectedOpens);
  // The page stays where the printed address led: its origin, without the secret.
  assert.equal(view.page.url(), `${host.origin}/`);
});

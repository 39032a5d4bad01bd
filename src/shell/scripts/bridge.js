// Placed in the page by the host before the interface's own script runs.
// It is the page's only way to the host: window.__TESSARINE_IPC__.invoke.
(() => {
  const KEY = '__TESSARINE_INVOKE_KEY__';

  async function invoke(command, args = {}, options = {}) {
    const headers = { ...(options && options.headers) };
    let body;
    // Bytes travel as the body, with whatever the caller put in the headers.
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      body = args;
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(args ?? {});
      headers['Content-Type'] = 'application/json';
    }
    headers['Tessarine-Invoke-Key'] = KEY;
    const res = await fetch('/ipc/' + encodeURIComponent(command), { method: 'POST', headers, body });
    // A failed call is an answered call (status 200) marked by this header, so
    // the console does not list it as a resource that failed to load.
    if (!res.ok || res.headers.get('Tessarine-Failed') === '1') throw await res.text();
    if ((res.headers.get('Content-Type') || '').startsWith('application/octet-stream')) {
      return new Uint8Array(await res.arrayBuffer());
    }
    return JSON.parse(await res.text());
  }

  Object.defineProperty(window, '__TESSARINE_IPC__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });

  // Links that would open a new window go to the user's default browser (or
  // mail or telephone handler) instead; every other click keeps its effect.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof SVGAElement);
    if (!anchor) return;
    const href = anchor instanceof SVGAElement ? anchor.href.baseVal : anchor.getAttribute('href') && anchor.href;
    if (!href) return;
    const target = anchor instanceof SVGAElement ? anchor.target.baseVal : anchor.target;
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error('Failed to open link:', err));
  });
})();

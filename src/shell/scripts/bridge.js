// Placed in the page by the host before the interface's own script runs.
// It is the page's only way to the host: window.__TESSARINE_IPC__.invoke.
(() => {
  const KEY = '__TESSARINE_INVOKE_KEY__';

  // Over HTTP (the window's own scheme, or a call too large for a message).
  async function fetchCall(command, args, options) {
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

  // In a browser every HTTP request costs milliseconds even on loopback, so
  // the loopback host also takes calls as messages on one socket: a head
  // (JSON) behind its length, then the body. Calls go over HTTP when the
  // socket cannot be had, and when the message would pass the host's limit
  // on one message (64 MiB), which closes the socket. Large bodies go by the
  // socket too: Chromium uploads them as a request body more slowly than as
  // one message.
  const MESSAGE_LIMIT = 64 * 1024 * 1024;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const pending = new Map();
  let nextId = 1;
  let socket = null; // a promise of an open socket, or of null
  let socketRefused = location.protocol !== 'http:' || typeof WebSocket !== 'function';

  function openSocket() {
    socket ??= new Promise((resolve) => {
      let opened = false;
      const ws = new WebSocket(`ws://${location.host}/ipc-socket?key=${encodeURIComponent(KEY)}`);
      ws.binaryType = 'arraybuffer';
      ws.onopen = () => {
        opened = true;
        resolve(ws);
      };
      ws.onmessage = (event) => {
        const bytes = new Uint8Array(event.data);
        const headSize = new DataView(event.data).getUint32(0);
        const head = JSON.parse(decoder.decode(bytes.subarray(4, 4 + headSize)));
        const call = pending.get(head.id);
        if (!call) return;
        pending.delete(head.id);
        const body = bytes.subarray(4 + headSize);
        if (head.status !== 200 || head.failed) call.reject(decoder.decode(body));
        else if (head.type.startsWith('application/octet-stream')) call.resolve(body.slice());
        else {
          try {
            call.resolve(JSON.parse(decoder.decode(body)));
          } catch (e) {
            call.reject(e);
          }
        }
      };
      ws.onclose = () => {
        socket = null;
        // Refused outright: this page keeps to HTTP.
        if (!opened) socketRefused = true;
        for (const call of pending.values()) call.reject('The connection to the host was lost');
        pending.clear();
        resolve(null);
      };
    });
    return socket;
  }

  function callMessage(id, command, args, options) {
    const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
    // A view of the caller's bytes, not a copy: they are copied once, into the message.
    const body = args instanceof Uint8Array ? args : raw ? new Uint8Array(args) : encoder.encode(JSON.stringify(args ?? {}));
    // Header values are texts, as fetch would make them.
    const headers = Object.fromEntries(Object.entries((options && options.headers) || {}).map(([k, v]) => [k, String(v)]));
    const head = encoder.encode(JSON.stringify({ id, command, raw, headers }));
    if (4 + head.length + body.length > MESSAGE_LIMIT) return null;
    const message = new Uint8Array(4 + head.length + body.length);
    new DataView(message.buffer).setUint32(0, head.length);
    message.set(head, 4);
    message.set(body, 4 + head.length);
    return message;
  }

  async function invoke(command, args = {}, options = {}) {
    if (socketRefused) return fetchCall(command, args, options);
    const id = nextId++;
    const message = callMessage(id, command, args, options);
    if (!message) return fetchCall(command, args, options);
    const ws = await openSocket();
    if (!ws) return fetchCall(command, args, options);
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      ws.send(message);
    });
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

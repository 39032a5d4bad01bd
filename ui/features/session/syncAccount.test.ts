import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { SYNC_TIMEOUT_MS } from '../../host/constants';
import { syncAccount } from './syncAccount';

const REFUSED_DEFAULT = 'We could not verify your connection token. Please ensure it is entered correctly.';
const TIMED_OUT = 'Connection timed out. The server is taking too long to respond.';
const CONNECTION_FAILED = 'Connection failed. Please check your internet or firewall.';

const answer = (body: string, status = 200) => vi.fn(async () => new Response(body, { status }));

let consoleError: MockInstance<typeof console.error>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('syncAccount outcomes', () => {
  it.each([
    ['a success with an account', '{"status":"success","user":{"name":"Asha","balance":12.5,"extra":[1]}}', 200],
    ['a success behind an error status', '{"status":"success","user":{"balance":0}}', 500],
  ])('accepts %s and keeps the account whole', async (_name, body, status) => {
    vi.stubGlobal('fetch', answer(body, status));
    const outcome = await syncAccount('t');
    expect(outcome).toEqual({ kind: 'accepted', user: JSON.parse(body).user });
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each([
    ['a refusal with a message', '{"status":"error","message":"Token revoked"}', 'Token revoked'],
    ['a refusal without a message', '{"status":"error"}', REFUSED_DEFAULT],
    ['a refusal with an empty message', '{"status":"denied","message":""}', REFUSED_DEFAULT],
    ['a refusal whose message is not a text', '{"status":"error","message":42}', REFUSED_DEFAULT],
    ['an object without a status', '{"user":{"balance":1}}', REFUSED_DEFAULT],
    ['a status that only differs in case', '{"status":"Success","user":{"balance":1}}', REFUSED_DEFAULT],
  ])('refuses on %s', async (_name, body, reason) => {
    vi.stubGlobal('fetch', answer(body));
    expect(await syncAccount('t')).toEqual({ kind: 'refused', reason });
  });

  it.each([
    ['a body that is not JSON', '<html>oops</html>'],
    ['a success without a user', '{"status":"success"}'],
    ['a success whose user is null', '{"status":"success","user":null}'],
    ['a success whose user is an array', '{"status":"success","user":[{"balance":1}]}'],
    ['a success whose balance is a text', '{"status":"success","user":{"balance":"12"}}'],
    ['a success whose balance overflows to infinity', '{"status":"success","user":{"balance":1e999}}'],
    ['a JSON null', 'null'],
    ['a JSON array', '[{"status":"success"}]'],
    ['a JSON text', '"success"'],
  ])('fails as a lost connection on %s', async (_name, body) => {
    vi.stubGlobal('fetch', answer(body));
    expect(await syncAccount('t')).toEqual({ kind: 'failed', reason: CONNECTION_FAILED });
    expect(consoleError.mock.calls[0][0]).toBe('Sync Error:');
  });

  it('fails as a lost connection when the network is down', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Load failed'))));
    expect(await syncAccount('t')).toEqual({ kind: 'failed', reason: CONNECTION_FAILED });
    expect(consoleError).toHaveBeenCalledWith('Sync Error:', expect.any(TypeError));
  });
});

describe('syncAccount time limit', () => {
  // Headers at once, then part of the body, then nothing: the service hangs
  // after it has started to answer.
  function stalledBody() {
    return vi.fn(async (_url: string, init: RequestInit) => {
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new TextEncoder().encode('{"status":'));
          init.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(body, { status: 200 });
    });
  }

  // Nothing at all until the request is aborted.
  function silent() {
    return vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((_resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        }),
    );
  }

  // Headers at once, then a body that never ends and ignores the abort.
  function deafBody() {
    return vi.fn(async () => new Response(new ReadableStream<Uint8Array>({ start: (c) => c.enqueue(new Uint8Array([123])) })));
  }

  // Ignores the abort signal entirely: the limit must still hold.
  function deaf() {
    return vi.fn(() => new Promise<Response>(() => {}));
  }

  it.each([
    ['headers in time but the body late', stalledBody],
    ['no answer at all', silent],
    ['a transport that ignores the abort', deaf],
    ['a body that ignores the abort', deafBody],
  ])('times out on %s', async (_name, makeFetch) => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', makeFetch());
    const outcome = syncAccount('t');
    await vi.advanceTimersByTimeAsync(SYNC_TIMEOUT_MS);
    expect(await outcome).toEqual({ kind: 'failed', reason: TIMED_OUT });
    expect(consoleError.mock.calls[0][0]).toBe('Sync Error:');
  });

  it('accepts an answer whose body completes just inside the limit and leaves no timer behind', async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            controller.enqueue(new TextEncoder().encode('{"status":"success",'));
            setTimeout(() => {
              controller.enqueue(new TextEncoder().encode('"user":{"balance":4}}'));
              controller.close();
            }, SYNC_TIMEOUT_MS - 1);
          },
        });
        return new Response(body);
      }),
    );
    const outcome = syncAccount('t');
    await vi.advanceTimersByTimeAsync(SYNC_TIMEOUT_MS - 1);
    expect(await outcome).toEqual({ kind: 'accepted', user: { balance: 4 } });
    expect(vi.getTimerCount()).toBe(0);
  });
});

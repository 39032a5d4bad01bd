import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './bridge';

// Whatever stops a call, the caller catches one kind of value: a bare text.
describe('invoke', () => {
  afterEach(() => {
    delete (window as { __TESSARINE_IPC__?: unknown }).__TESSARINE_IPC__;
  });

  const answering = (answer: () => Promise<unknown>) => {
    Object.defineProperty(window, '__TESSARINE_IPC__', { value: { invoke: answer }, configurable: true });
  };

  it.each([
    ['the host refuses', () => Promise.reject('Command x not found'), 'Command x not found'],
    ['the connection fails', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch'],
    ['the answer is no JSON', () => Promise.reject(new SyntaxError('Unexpected end of JSON input')), 'Unexpected end of JSON input'],
    ['the bridge throws at once', () => { throw new Error('thrown'); }, 'thrown'],
  ])('rejects with a text when %s', async (_label, answer, text) => {
    answering(answer);
    await expect(invoke('x')).rejects.toBe(text);
  });

  it('rejects with a text when the page has no bridge', async () => {
    await expect(invoke('x')).rejects.toBe('The host bridge is not available');
  });

  it('resolves with the answer', async () => {
    answering(() => Promise.resolve({ excel_installed: true }));
    await expect(invoke('check_system_requirements')).resolves.toEqual({ excel_installed: true });
  });
});

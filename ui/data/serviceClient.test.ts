import { afterEach, describe, expect, it, vi } from 'vitest';
import { API_URL } from '../host/settings';
import {
  requestCheckUpdate,
  requestDownloadModel,
  requestExtraction,
  requestSync,
  requestTraining,
  requestUploadModel,
  uploadModelBody,
} from './serviceClient';

interface Sent {
  url: string;
  init: RequestInit;
}

function fakeService(body: string, status = 200) {
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return new Response(body, { status });
    }),
  );
  return sent;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('reading answers', () => {
  it('reads an error status with a JSON body like any other answer', async () => {
    fakeService('{"status":"success","user":{"balance":3}}', 500);
    await expect(requestSync('t')).resolves.toEqual({ status: 'success', user: { balance: 3 } });
  });

  it.each([
    ['an HTML error page', '<html>502 Bad Gateway</html>'],
    ['an empty body', ''],
    ['a cut-off body', '{"status":"succ'],
  ])('rejects %s', async (_name, body) => {
    fakeService(body);
    await expect(requestCheckUpdate()).rejects.toThrow(SyntaxError);
  });

  it('rejects on a transport failure', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(requestSync('t')).rejects.toThrow('Failed to fetch');
  });

  it('gives the training answer as text, JSON or not', async () => {
    fakeService('not json at all');
    await expect(requestTraining('t', new File(['%PDF'], 'a.pdf', { type: 'application/pdf' }), 'p')).resolves.toBe('not json at all');
  });

  it('reads a large answer whole', async () => {
    const rows = Array.from({ length: 20000 }, (_, i) => ({ n: i, text: 'x'.repeat(50) }));
    fakeService(JSON.stringify({ choices: [{ message: { content: JSON.stringify(rows) } }] }));
    const reply = (await requestExtraction('t', new File(['%PDF'], 'a.pdf'), 'p')) as { choices: Array<{ message: { content: string } }> };
    expect(JSON.parse(reply.choices[0].message.content)).toHaveLength(20000);
  });
});

describe('request shapes', () => {
  it('sends process as a multipart form, file before prompt', async () => {
    const sent = fakeService('{}');
    await requestExtraction('t&x', new File(['%PDF-1.7'], 'Invoice #3.pdf', { type: 'application/pdf' }), 'Extract rows');
    const { url, init } = sent[0];
    expect(url).toBe(`${API_URL}?action=process&token=t%26x`);
    expect(init.method).toBe('POST');
    expect(init.headers).toBeUndefined();
    const form = init.body as FormData;
    expect([...form.keys()]).toEqual(['file', 'prompt']);
    const file = form.get('file') as File;
    expect(file.name).toBe('Invoice #3.pdf');
    expect(file.type).toBe('application/pdf');
    expect(form.get('prompt')).toBe('Extract rows');
  });

  it('sends upload_model as compact JSON with the rules as a string', async () => {
    const sent = fakeService('{"success":true}');
    await requestUploadModel('t', 'Invoices', '  Reads invoices \n', '{\n  "type": "array"\n}');
    const { url, init } = sent[0];
    expect(url).toBe(`${API_URL}?action=upload_model&token=t`);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(init.body).toBe('{"name":"Invoices","description":"Reads invoices","json_rules":"{\\n  \\"type\\": \\"array\\"\\n}"}');
  });

  it('sends an empty stored rule text as "{}"', () => {
    expect(JSON.parse(uploadModelBody('L', '', ''))).toEqual({ name: 'L', description: '', json_rules: '{}' });
  });

  it('sends download_model with the model id last', async () => {
    const sent = fakeService('{"success":false}');
    await requestDownloadModel('t', 7);
    expect(sent[0].url).toBe(`${API_URL}?action=download_model&token=t&model_id=7`);
    expect(sent[0].init.method).toBe('GET');
  });
});

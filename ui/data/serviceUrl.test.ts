import { describe, expect, it } from 'vitest';
import { buildServiceUrl, encodeQueryValue, type ServiceRequest } from './serviceUrl';

const API = 'https://service.example/api.php';

describe('encodeQueryValue', () => {
  it.each([
    ['unreserved characters pass unchanged', 'hv_live_AZaz09-._~', 'hv_live_AZaz09-._~'],
    ['a numeric id passes unchanged', '42', '42'],
    ['ampersand and number sign', 'a&b#c', 'a%26b%23c'],
    ['equals, plus, space, percent, slash, question mark', '=+ %/?', '%3D%2B%20%25%2F%3F'],
    ["characters encodeURIComponent leaves alone: !'()*", "!'()*", '%21%27%28%29%2A'],
    ['UTF-8 bytes in upper-case hex', 'é€', '%C3%A9%E2%82%AC'],
    ['a lone surrogate becomes U+FFFD instead of throwing', '\ud800', '%EF%BF%BD'],
    ['control characters and line breaks', '\n\r\u0000', '%0A%0D%00'],
  ])('%s', (_name, value, expected) => {
    expect(encodeQueryValue(value)).toBe(expected);
  });
});

describe('buildServiceUrl', () => {
  it.each<[string, ServiceRequest, string]>([
    ['sync', { action: 'sync', token: 'hv_live_abc' }, `${API}?action=sync&token=hv_live_abc`],
    ['a token holding & and # stays one value', { action: 'sync', token: 'a&action=x#frag' }, `${API}?action=sync&token=a%26action%3Dx%23frag`],
    ['check_update carries no token key', { action: 'check_update' }, `${API}?action=check_update`],
    ['extraction ends with the token', { action: 'process', token: 't', training: false }, `${API}?action=process&token=t`],
    ['training ends with &bypass=0', { action: 'process', token: 't', training: true }, `${API}?action=process&token=t&bypass=0`],
    ['list_models', { action: 'list_models', token: 't' }, `${API}?action=list_models&token=t`],
    ['upload_model', { action: 'upload_model', token: 't' }, `${API}?action=upload_model&token=t`],
    ['download_model with a numeric id', { action: 'download_model', token: 't', modelId: 17 }, `${API}?action=download_model&token=t&model_id=17`],
    ['download_model with a text id', { action: 'download_model', token: 't', modelId: 'a b&c' }, `${API}?action=download_model&token=t&model_id=a%20b%26c`],
  ])('%s', (_name, request, expected) => {
    expect(buildServiceUrl(request, API)).toBe(expected);
  });

  it('keeps a hostile token inside the one `token` key', () => {
    const url = new URL(buildServiceUrl({ action: 'sync', token: 'x&bypass=1&action=process#y' }, API));
    expect([...url.searchParams.keys()]).toEqual(['action', 'token']);
    expect(url.searchParams.get('token')).toBe('x&bypass=1&action=process#y');
    expect(url.hash).toBe('');
  });
});

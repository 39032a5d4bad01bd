import { API_URL } from '../host/settings';

// One request to the processing service, with the query keys it carries.
export type ServiceRequest =
  | { action: 'sync'; token: string }
  | { action: 'check_update' }
  | { action: 'process'; token: string; training: boolean }
  | { action: 'list_models'; token: string }
  | { action: 'upload_model'; token: string }
  | { action: 'download_model'; token: string; modelId: number | string };

const UNRESERVED = /^[A-Za-z0-9\-._~]$/;

// Percent-encodes a value for a URL query component: every UTF-8 byte outside
// the unreserved characters becomes "%" and two upper-case hex digits.
// Unlike encodeURIComponent it also encodes !'()* and never throws on a lone
// surrogate (which TextEncoder turns into U+FFFD).
export function encodeQueryValue(value: string): string {
  let out = '';
  for (const byte of new TextEncoder().encode(value)) {
    const ch = String.fromCharCode(byte);
    out += byte < 0x80 && UNRESERVED.test(ch) ? ch : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

// The full URL of a request: `action` first, then `token` (every action but
// check_update), then the action's own keys.
export function buildServiceUrl(request: ServiceRequest, apiUrl: string = API_URL): string {
  let url = `${apiUrl}?action=${request.action}`;
  if (request.action !== 'check_update') url += `&token=${encodeQueryValue(request.token)}`;
  if (request.action === 'process' && request.training) url += '&bypass=0';
  if (request.action === 'download_model') url += `&model_id=${encodeQueryValue(String(request.modelId))}`;
  return url;
}

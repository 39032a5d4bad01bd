import { buildServiceUrl, type ServiceRequest } from './serviceUrl';
import type { UploadModelRequest } from './records';

// The six actions of the processing service. The HTTP status is never
// consulted: an error status with a JSON body is read like any other answer,
// and its fields decide the outcome. A transport failure, an abort or a body
// that is not JSON rejects the whole request. Answers come back as parsed but
// unchecked JSON (`unknown`): each caller checks the fields it reads.
// Nothing is retried here.

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

// Settles with `work`, or rejects as soon as `signal` aborts, so that a time
// limit also covers a body that trickles in after the headers.
function untilAborted<T>(work: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(abortError(signal));
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError(signal));
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

async function send(request: ServiceRequest, init: RequestInit = {}): Promise<string> {
  const signal = init.signal ?? undefined;
  const response = await untilAborted(globalThis.fetch(buildServiceUrl(request), init), signal);
  return untilAborted(response.text(), signal);
}

async function sendForJson(request: ServiceRequest, init?: RequestInit): Promise<unknown> {
  return JSON.parse(await send(request, init)) as unknown;
}

function processForm(file: File, prompt: string): FormData {
  const form = new FormData();
  // `file` must come before `prompt`.
  form.append('file', file, file.name);
  form.append('prompt', prompt);
  return form;
}

// `sync`: verifies the token and returns the account. `signal` lets the
// login put a time limit on the request and on the reading of its body.
export const requestSync = (token: string, signal?: AbortSignal) =>
  sendForJson({ action: 'sync', token }, { method: 'GET', signal });

// `check_update`: the newest release; sent without the token.
export const requestCheckUpdate = () => sendForJson({ action: 'check_update' }, { method: 'GET' });

// `process` for an extraction: one PDF, read as JSON.
export const requestExtraction = (token: string, file: File, prompt: string) =>
  sendForJson({ action: 'process', token, training: false }, { method: 'POST', body: processForm(file, prompt) });

// `process` for training: the body comes back as text, so that the caller can
// show its own message and log the text when it is not JSON.
export const requestTraining = (token: string, file: File, prompt: string) =>
  send({ action: 'process', token, training: true }, { method: 'POST', body: processForm(file, prompt) });

export const requestListModels = (token: string) => sendForJson({ action: 'list_models', token }, { method: 'GET' });

// The publish body: compact JSON, keys in this order, the rules as a JSON
// string (never a nested object); an empty stored text travels as "{}".
export function uploadModelBody(name: string, description: string, storedRules: string): string {
  const body: UploadModelRequest = { name, description: description.trim(), json_rules: storedRules === '' ? '{}' : storedRules };
  return JSON.stringify(body);
}

export const requestUploadModel = (token: string, name: string, description: string, storedRules: string) =>
  sendForJson(
    { action: 'upload_model', token },
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: uploadModelBody(name, description, storedRules) },
  );

export const requestDownloadModel = (token: string, modelId: number | string) =>
  sendForJson({ action: 'download_model', token, modelId }, { method: 'GET' });

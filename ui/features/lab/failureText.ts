import { UNKNOWN_ERROR } from './texts';

// What a failure toast says: an error's message, or the bare text that the
// host's commands reject with (the store's own SQLite text), else the
// fallback.
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message || UNKNOWN_ERROR;
  if (typeof error === 'string' && error !== '') return error;
  return UNKNOWN_ERROR;
}

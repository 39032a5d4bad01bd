// The text of a failure, whatever was thrown: the interface's own steps throw
// errors with a message, the host's commands reject with a bare text. Without
// a text of its own the failure reads as `fallback`, or as itself when no
// fallback is given.
export function failureText(error: unknown, fallback?: string): string {
  if (error instanceof Error) return error.message || (fallback ?? '');
  if (typeof error === 'string' && error !== '') return error;
  return fallback ?? String(error);
}

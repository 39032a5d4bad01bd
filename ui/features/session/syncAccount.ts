import { SYNC_TIMEOUT_MS } from '../../host/constants';
import { isJsonObject, isUserRecord, type UserRecord, type Wallet } from '../../data/records';

export type { Wallet };
import { requestSync } from '../../data/serviceClient';
import { REFUSED_WITHOUT_MESSAGE, SYNC_CONNECTION_FAILED, SYNC_CONSOLE_PREFIX, SYNC_TIMED_OUT } from './loginTexts';

export type SyncVerdict = { kind: 'accepted'; user: UserRecord } | { kind: 'refused'; message: string | null };

// Reads a `sync` answer. Throws for an answer that is not an object or a
// "success" without a usable account: those count as a failed connection,
// not as a refusal.
export function readSyncReply(reply: unknown): SyncVerdict {
  if (!isJsonObject(reply)) throw new TypeError('The sync answer is not a JSON object');
  if (reply.status === 'success') {
    if (!isUserRecord(reply.user)) throw new TypeError('The sync answer accepts the token but has no account with a numeric balance');
    return { kind: 'accepted', user: reply.user };
  }
  return { kind: 'refused', message: typeof reply.message === 'string' && reply.message !== '' ? reply.message : null };
}

export type SyncOutcome =
  | { kind: 'accepted'; user: UserRecord }
  | { kind: 'refused'; reason: string }
  | { kind: 'failed'; reason: string };

function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

// The login sync: one `sync` request whose time limit covers the request and
// the reading of its whole body. Never rejects; a failure is logged.
export async function syncAccount(token: string, timeoutMs: number = SYNC_TIMEOUT_MS): Promise<SyncOutcome> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const reply = await requestSync(token, controller.signal);
    clearTimeout(timer);
    const verdict = readSyncReply(reply);
    if (verdict.kind === 'accepted') return verdict;
    return { kind: 'refused', reason: verdict.message ?? REFUSED_WITHOUT_MESSAGE };
  } catch (error) {
    clearTimeout(timer);
    console.error(SYNC_CONSOLE_PREFIX, error);
    return { kind: 'failed', reason: isAbort(error) ? SYNC_TIMED_OUT : SYNC_CONNECTION_FAILED };
  }
}

import * as bridge from '../../host/bridge';
import { failureText } from '../../host/failureText';

// The connection token between runs lives only in the operating system's
// credential store. Earlier versions kept it in plain local storage under
// this key; it is moved out on the first read and never written back there.
export const LEGACY_TOKEN_KEY = 'hv_connection_token';

// None of these three ever rejects: a credential store that cannot be
// reached only costs the user a new login at the next start. Failures are
// logged without the token.

function withoutToken(error: unknown, token?: string): string {
  const text = failureText(error);
  return token ? text.split(token).join('[token]') : text;
}

function logStoreFailure(step: string, error: unknown, token?: string) {
  console.error(`Credential store: could not ${step} the connection token:`, withoutToken(error, token));
}

function readLegacyToken(): string | null {
  try {
    return window.localStorage.getItem(LEGACY_TOKEN_KEY);
  } catch {
    return null;
  }
}

function removeLegacyToken() {
  try {
    window.localStorage.removeItem(LEGACY_TOKEN_KEY);
  } catch {
    // Storage that cannot be read holds nothing of ours either.
  }
}

async function writeToStore(token: string): Promise<boolean> {
  try {
    await bridge.saveStoredToken(token);
    return true;
  } catch (error) {
    logStoreFailure('save', error, token);
    return false;
  }
}

// The stored token, or null. A token found only under the legacy key is
// moved into the credential store, and the key is removed in every case.
export async function loadStoredToken(): Promise<string | null> {
  let stored: string | null = null;
  try {
    const answer = await bridge.loadStoredToken();
    if (typeof answer === 'string' && answer !== '') stored = answer;
  } catch (error) {
    logStoreFailure('read', error);
  }
  const legacy = readLegacyToken();
  if (stored !== null) {
    if (legacy !== null) removeLegacyToken();
    return stored;
  }
  if (legacy === null) return null;
  if (legacy !== '') await writeToStore(legacy);
  removeLegacyToken();
  return legacy === '' ? null : legacy;
}

// Replaces the stored token. Only called for a token the service accepted.
export async function saveStoredToken(token: string): Promise<void> {
  await writeToStore(token);
}

// Removes the stored token from the credential store and from the legacy key.
export async function clearStoredToken(): Promise<void> {
  removeLegacyToken();
  try {
    await bridge.clearStoredToken();
  } catch (error) {
    logStoreFailure('remove', error);
  }
}

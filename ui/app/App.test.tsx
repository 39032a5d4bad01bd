import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { SERVICE_SITE_URL } from '../host/settings';

// The store is another module's business: here it is two lists.
const store = vi.hoisted(() => ({
  getProjects: (): Promise<unknown[]> => Promise.resolve([]),
  getSchemas: (): Promise<unknown[]> => Promise.resolve([]),
  getHistory: (): Promise<unknown[]> => Promise.resolve([]),
}));
vi.mock('../data/localDatabase', () => ({
  LocalDatabase: () => ({ getProjects: () => store.getProjects(), getSchemas: () => store.getSchemas(), getHistory: () => store.getHistory() }),
}));

import { App } from './App';

// A wait for the signed-in layout spans the fake service, the store and a
// full jsdom render of the layout; on a busy machine that alone outlasts
// Testing Library's one-second default. A wait still ends as soon as its
// condition holds.
configure({ asyncUtilTimeout: 5_000 });

// The host as the page sees it: the credential store, the environment check
// and the URL opener. Failures are bare strings, as the host's are.
interface Host {
  stored: string | null;
  credentialFailure: ((token?: string) => string) | null;
  invoked: Array<[string, unknown]>;
}
let host: Host;

// The processing service: one answer per action, chosen by each test.
type Reply = { body: string; status?: number } | 'offline';
let service: { sync: (token: string) => Reply; check_update: () => Reply; requests: URL[] };

let consoleError: MockInstance<typeof console.error>;

beforeEach(() => {
  host = { stored: null, credentialFailure: null, invoked: [] };
  window.__TESSARINE_IPC__ = {
    invoke: async (command: string, args?: unknown) => {
      host.invoked.push([command, args]);
      if (command.startsWith('plugin:credentials|') && host.credentialFailure) {
        throw host.credentialFailure((args as { token?: string } | undefined)?.token);
      }
      switch (command) {
        case 'plugin:credentials|load':
          return host.stored;
        case 'plugin:credentials|save':
          host.stored = (args as { token: string }).token;
          return null;
        case 'plugin:credentials|clear':
          host.stored = null;
          return null;
        case 'check_system_requirements':
          return { excel_installed: true, pdf_installed: true };
        case 'plugin:opener|open_url':
          return null;
      }
      throw `unknown command ${command}`;
    },
  };
  service = {
    sync: () => ({ body: '{"status":"error"}' }),
    check_update: () => ({ body: '{"latest_version":"2.1.0"}' }),
    requests: [],
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const parsed = new URL(url);
      service.requests.push(parsed);
      const action = parsed.searchParams.get('action');
      const reply = action === 'sync' ? service.sync(parsed.searchParams.get('token') ?? '') : service.check_update();
      if (reply === 'offline') throw new TypeError('Load failed');
      return new Response(reply.body, { status: reply.status ?? 200 });
    }),
  );
  store.getProjects = () => Promise.resolve([{ id: 1, project_name: 'North Ledger', file_path: '', schema_id: null, created_at: '' }]);
  store.getSchemas = () => Promise.resolve([{ id: 1, name: 'Default Invoice Logic', json_rules: '{}', created_at: '' }]);
  window.localStorage.clear();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__TESSARINE_IPC__;
});

const accepting = (balance: number) => () => ({ body: JSON.stringify({ status: 'success', user: { name: 'asha', balance } }) });
const syncRequests = () => service.requests.filter((url) => url.searchParams.get('action') === 'sync');
const tokenField = () => screen.getByTestId('token-input') as HTMLInputElement;
const activate = () => screen.getByRole('button', { name: 'Activate Workstation' }) as HTMLButtonElement;
const loginShown = () => screen.findByRole('button', { name: 'Activate Workstation' });
const layoutShown = () => screen.findByTestId('balance');
// Log-out and the update check live on the settings view.
const openSettings = () => fireEvent.click(screen.getByTestId('tab-settings'));
// The root's logics show in the create-unit dialog; a failing reload on
// opening leaves the ones the root last had.
async function logicChoices() {
  store.getSchemas = () => Promise.reject('database is locked');
  fireEvent.click(screen.getByTestId('create-unit'));
  const choice = (await screen.findByTestId('unit-logic')) as HTMLSelectElement;
  return [...choice.options].map((option) => option.textContent);
}

async function signIn(token = 'hv_live_good') {
  service.sync = accepting(12.5);
  render(<App />);
  await loginShown();
  fireEvent.change(tokenField(), { target: { value: token } });
  fireEvent.click(activate());
  await layoutShown();
}

describe('start', () => {
  it('shows the login at once without a stored token, sending nothing', async () => {
    render(<App />);
    expect(screen.getByText('Synchronizing Secure Session...')).toBeTruthy();
    await loginShown();
    expect(service.requests).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(activate().disabled).toBe(true);
    expect(document.activeElement).toBe(tokenField());
    expect(tokenField().type).toBe('password');
    expect(tokenField().placeholder).toBe('hv_live_' + '\u2022'.repeat(16));
  });

  it('syncs a stored token and keeps the syncing screen until both lists are loaded', async () => {
    host.stored = 'hv_live_stored';
    service.sync = accepting(12.5);
    let releaseSchemas!: (rows: unknown[]) => void;
    store.getSchemas = () => new Promise((resolve) => (releaseSchemas = resolve));
    render(<App />);
    await waitFor(() => expect(syncRequests()).toHaveLength(1));
    expect(syncRequests()[0].searchParams.get('token')).toBe('hv_live_stored');
    await waitFor(() => expect(releaseSchemas).toBeTypeOf('function'));
    expect(screen.getByText('Synchronizing Secure Session...')).toBeTruthy();
    await act(async () => releaseSchemas([{ id: 5, name: 'Receipts', json_rules: '{}', created_at: '' }]));
    await layoutShown();
    expect(screen.getByTestId('balance').textContent).toBe('₹ 12.50');
    expect(screen.getByTestId('unit-list').textContent).toContain('North Ledger');
    expect(screen.getByTestId('view-home')).toBeTruthy();
    expect(await logicChoices()).toEqual(['Default Algorithm', 'Receipts']);
  });

  it('moves a token kept in plain local storage into the credential store, and drops it when refused', async () => {
    window.localStorage.setItem('hv_connection_token', 'hv_live_legacy');
    service.sync = () => ({ body: '{"status":"error","message":"Token revoked"}' });
    render(<App />);
    await loginShown();
    expect(host.invoked).toContainEqual(['plugin:credentials|save', { token: 'hv_live_legacy' }]);
    expect(window.localStorage.getItem('hv_connection_token')).toBeNull();
    expect(syncRequests()[0].searchParams.get('token')).toBe('hv_live_legacy');
    expect(screen.getByRole('alert').textContent).toBe('⚠️ Token revoked');
    expect(host.stored).toBeNull();
  });

  it('ends on the login with the connection text and no stored token when offline', async () => {
    host.stored = 'hv_live_stored';
    service.sync = () => 'offline';
    render(<App />);
    await loginShown();
    expect(screen.getByRole('alert').textContent).toBe('⚠️ Connection failed. Please check your internet or firewall.');
    expect(host.stored).toBeNull();
  });

  it('syncs the token of a read the entry point started, without a read of its own', async () => {
    service.sync = accepting(12.5);
    render(<App storedToken={Promise.resolve('hv_live_early')} />);
    expect(screen.getByText('Synchronizing Secure Session...')).toBeTruthy();
    await layoutShown();
    expect(syncRequests()[0].searchParams.get('token')).toBe('hv_live_early');
    expect(host.invoked.filter(([command]) => command === 'plugin:credentials|load')).toHaveLength(0);
  });

  it('opens the layout with empty lists when the store fails, logging only', async () => {
    store.getProjects = () => Promise.reject('database is locked');
    await signIn();
    expect(screen.getByTestId('unit-list').textContent).toBe('No units created');
    expect(consoleError).toHaveBeenCalledWith('Failed to load projects', 'database is locked');
  });
});

describe('login', () => {
  it.each([
    ['a refusal with a message', { body: '{"status":"fail","message":"Unknown token"}' }, 'Unknown token'],
    ['a refusal without a message', { body: '{"status":"fail"}' }, 'We could not verify your connection token. Please ensure it is entered correctly.'],
    ['a body that is not JSON', { body: '<h1>Bad gateway</h1>', status: 502 }, 'Connection failed. Please check your internet or firewall.'],
    ['a success without a user', { body: '{"status":"success"}' }, 'Connection failed. Please check your internet or firewall.'],
  ] as const)('shows the reason after %s and stores nothing', async (_name, reply, reason) => {
    service.sync = () => reply;
    render(<App />);
    await loginShown();
    fireEvent.change(tokenField(), { target: { value: 'hv_live_x' } });
    fireEvent.click(activate());
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(`⚠️ ${reason}`));
    expect(host.invoked.filter(([command]) => command === 'plugin:credentials|save')).toHaveLength(0);
    expect(tokenField().value).toBe('hv_live_x');
  });

  it('clears the first reason when a second attempt starts', async () => {
    service.sync = () => ({ body: '{"status":"fail","message":"First"}' });
    render(<App />);
    await loginShown();
    fireEvent.change(tokenField(), { target: { value: 'a' } });
    fireEvent.click(activate());
    await screen.findByText('⚠️ First', { normalizer: (s) => s });
    service.sync = () => ({ body: '{"status":"fail","message":"Second"}' });
    fireEvent.keyDown(tokenField(), { key: 'Enter' });
    expect(screen.getByText('Synchronizing Secure Session...')).toBeTruthy();
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('⚠️ Second'));
  });

  it('keeps the button disabled for blanks and sends a padded token trimmed', async () => {
    service.sync = accepting(3);
    render(<App />);
    await loginShown();
    fireEvent.change(tokenField(), { target: { value: '   ' } });
    expect(activate().disabled).toBe(true);
    fireEvent.keyDown(tokenField(), { key: 'Enter' });
    expect(service.requests).toHaveLength(0);
    fireEvent.change(tokenField(), { target: { value: '  hv_live_&#x  ' } });
    fireEvent.keyDown(tokenField(), { key: 'Enter' });
    await layoutShown();
    expect(syncRequests()[0].searchParams.get('token')).toBe('hv_live_&#x');
    expect(host.stored).toBe('hv_live_&#x');
  });

  it('still signs in when the credential store cannot be reached, never logging the token', async () => {
    host.credentialFailure = (token) => `Secret Service unavailable while handling ${token ?? 'the entry'}`;
    await signIn('hv_live_secret123');
    expect(screen.getByTestId('balance').textContent).toBe('₹ 12.50');
    const logged = JSON.stringify(consoleError.mock.calls.map((call) => call.map(String)));
    expect(logged).toContain('Secret Service unavailable');
    expect(logged).not.toContain('hv_live_secret123');
    expect(window.localStorage.length).toBe(0);
  });

  it('opens the service site from the help', async () => {
    render(<App />);
    await loginShown();
    fireEvent.click(screen.getByRole('button', { name: new URL(SERVICE_SITE_URL).host }));
    await waitFor(() => expect(host.invoked).toContainEqual(['plugin:opener|open_url', { url: SERVICE_SITE_URL }]));
  });
});

describe('log-out', () => {
  it('returns to an empty login without a reason, and a new login to the open tab', async () => {
    await signIn();
    openSettings();
    fireEvent.click(screen.getByTestId('logout'));
    await loginShown();
    expect(tokenField().value).toBe('');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(host.stored).toBeNull();
    fireEvent.change(tokenField(), { target: { value: 'hv_live_again' } });
    fireEvent.click(activate());
    await layoutShown();
    expect(screen.getByTestId('view-settings')).toBeTruthy();
    expect(screen.getByTestId('header-title').textContent).toContain('Universal settings');
  });
});

describe('balance refresh', () => {
  it('replaces the balance and says so', async () => {
    await signIn();
    service.sync = accepting(40);
    fireEvent.click(screen.getByTestId('refresh-balance'));
    expect(await screen.findByText('Balance Updated')).toBeTruthy();
    expect(screen.getByText('Your available credits were refreshed successfully.')).toBeTruthy();
    expect(screen.getByTestId('balance').textContent).toBe('₹ 40.00');
  });

  it.each([
    ['a refusal', () => ({ body: '{"status":"error","message":"no"}' })],
    ['an answer without a status', () => ({ body: '{"user":{"balance":99}}' })],
  ] as const)('changes nothing and shows nothing on %s', async (_name, reply) => {
    await signIn();
    service.sync = reply;
    fireEvent.click(screen.getByTestId('refresh-balance'));
    await waitFor(() => expect(screen.getByTestId('refresh-balance').dataset.refreshing).toBe('false'));
    expect(syncRequests()).toHaveLength(2);
    expect(screen.queryByTestId('toast')).toBeNull();
    expect(screen.getByTestId('balance').textContent).toBe('₹ 12.50');
    expect(host.stored).toBe('hv_live_good');
  });

  it.each([
    ['no connection', (): Reply => 'offline'],
    ['a body that is not JSON', (): Reply => ({ body: 'gateway timeout' })],
    ['a success without a user', (): Reply => ({ body: '{"status":"success"}' })],
    ['a balance that is not a number', (): Reply => ({ body: '{"status":"success","user":{"balance":"9"}}' })],
  ])('reports %s and keeps the balance and the login', async (_name, reply) => {
    await signIn();
    service.sync = reply;
    fireEvent.click(screen.getByTestId('refresh-balance'));
    expect(await screen.findByText('Refresh Interrupted')).toBeTruthy();
    expect(screen.getByText('Could not fetch the latest balance from the billing node.')).toBeTruthy();
    expect(screen.getByTestId('balance').textContent).toBe('₹ 12.50');
    expect(consoleError.mock.calls.some((call) => call[0] === 'Balance refresh failed:')).toBe(true);
  });
});

describe('update check', () => {
  it('says the build is current for the same version', async () => {
    await signIn();
    openSettings();
    fireEvent.click(screen.getByTestId('check-update'));
    expect(await screen.findByText('Software Up-to-Date')).toBeTruthy();
    expect(screen.getByText('Tessarine is running the latest release (v2.1.0).')).toBeTruthy();
    expect(service.requests.at(-1)!.search).toBe('?action=check_update');
  });

  it.each([
    ['Proceed', true],
    ['Cancel', false],
  ])('offers a different version; %s', async (button, opens) => {
    await signIn();
    openSettings();
    service.check_update = () => ({ body: '{"latest_version":"2.0.9","changelog":""}' });
    fireEvent.click(screen.getByTestId('check-update'));
    expect(await screen.findByText('Update Available (v2.0.9)')).toBeTruthy();
    expect(screen.getByTestId('confirm-desc').textContent).toContain('Performance and design refinements.');
    expect((screen.getByTestId('check-update') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(screen.queryByTestId('confirm-dialog')).toBeNull();
    await act(async () => {});
    const opened = host.invoked.some(([command, args]) => command === 'plugin:opener|open_url' && (args as { url: string }).url === SERVICE_SITE_URL);
    expect(opened).toBe(opens);
  });

  it.each([
    ['no latest_version', (): Reply => ({ body: '{"changelog":"x"}' })],
    ['a body that is not JSON', (): Reply => ({ body: '<html></html>' })],
    ['no connection', (): Reply => 'offline'],
  ])('fails on %s', async (_name, reply) => {
    await signIn();
    openSettings();
    service.check_update = reply;
    fireEvent.click(screen.getByTestId('check-update'));
    expect(await screen.findByText('Update Check Failed')).toBeTruthy();
    expect(screen.getByText('We could not query the update server. Please check your internet connection.')).toBeTruthy();
    expect(consoleError.mock.calls.some((call) => call[0] === 'Update Check Error:')).toBe(true);
  });
});

describe('question dialog', () => {
  it('is closed by neither its backdrop nor a key, and a newer question replaces the open one', async () => {
    await signIn();
    openSettings();
    service.check_update = () => ({ body: '{"latest_version":"2.2.0"}' });
    fireEvent.click(screen.getByTestId('check-update'));
    const first = await screen.findByTestId('confirm-dialog');
    fireEvent.click(first.parentElement!);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByTestId('confirm-dialog')).toBeTruthy();

    service.check_update = () => ({ body: '{"latest_version":"2.3.0"}' });
    fireEvent.click(screen.getByTestId('check-update'));
    expect(await screen.findByText('Update Available (v2.3.0)')).toBeTruthy();
    expect(screen.queryByText('Update Available (v2.2.0)')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await act(async () => {});
    expect(host.invoked.filter(([command]) => command === 'plugin:opener|open_url')).toHaveLength(1);
  });
});

describe('toast and the gate', () => {
  it('keeps a toast raised under the login screen and draws it when the layout returns', async () => {
    await signIn();
    let answer!: (reply: Reply) => void;
    service.sync = () => 'offline';
    vi.mocked(fetch).mockImplementationOnce(
      () =>
        new Promise<Response>((resolve, reject) => {
          answer = (reply) => (reply === 'offline' ? reject(new TypeError('Load failed')) : resolve(new Response(reply.body)));
        }),
    );
    fireEvent.click(screen.getByTestId('refresh-balance'));
    openSettings();
    fireEvent.click(screen.getByTestId('logout'));
    await loginShown();
    await act(async () => answer('offline'));
    expect(screen.queryByTestId('toast')).toBeNull();
    service.sync = accepting(1);
    fireEvent.change(tokenField(), { target: { value: 'hv_live_back' } });
    fireEvent.click(activate());
    await layoutShown();
    expect(screen.getByTestId('toast-title').textContent).toBe('Refresh Interrupted');
  });
});

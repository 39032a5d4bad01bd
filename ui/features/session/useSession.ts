import { useCallback, useEffect, useRef, useState } from 'react';
import { APP_VERSION, WALLET_RATE } from '../../host/constants';
import { openUrl } from '../../host/bridge';
import { SERVICE_SITE_URL } from '../../host/settings';
import type { UserRecord } from '../../data/records';
import { requestSync } from '../../data/serviceClient';
import { readSyncReply, syncAccount, type Wallet } from './syncAccount';
import { clearStoredToken, loadStoredToken, saveStoredToken } from './tokenStore';
import { fetchLatestRelease, isUpdateOffered, updateOffer } from './releaseCheck';
import {
  BALANCE_UPDATED_DESC,
  BALANCE_UPDATED_TITLE,
  REFRESH_CONSOLE_PREFIX,
  REFRESH_FAILED_DESC,
  REFRESH_FAILED_TITLE,
  UP_TO_DATE_TITLE,
  UPDATE_CONSOLE_PREFIX,
  UPDATE_FAILED_DESC,
  UPDATE_FAILED_TITLE,
  upToDateDesc,
} from './accountTexts';

export type { Wallet };

// What the session needs from the root: the two list loads that complete a
// login, and the root's two ways of reaching the user.
export interface SessionHost {
  loadProjects: () => Promise<void>;
  loadSchemas: () => Promise<void>;
  triggerToast: (type: string, title: string, desc: string) => void;
  triggerConfirm: (title: string, desc: string, onConfirm: () => void) => void;
  // A read of the stored token already under way, used instead of a new one.
  storedToken?: Promise<string | null>;
}

export interface Session {
  token: string | null;
  tokenInput: string;
  isAuthenticated: boolean;
  isSyncing: boolean;
  user: UserRecord | null;
  wallet: Wallet;
  authError: string | null;
  isRefreshingBalance: boolean;
  isCheckingUpdate: boolean;
  setTokenInput: (text: string) => void;
  submitToken: () => void;
  logOut: () => void;
  refreshBalance: () => void;
  checkForUpdates: () => Promise<void>;
}

// Opens the service's web site in the default browser; the outcome is not
// reported.
export function openServiceSite() {
  openUrl(SERVICE_SITE_URL).catch(() => {});
}

// The login state with the login sync, log-out, the balance refresh and the
// update check. Views get the values and operations, never the transport.
export function useSession(host: SessionHost): Session {
  const hostRef = useRef(host);
  hostRef.current = host;

  const [token, setToken] = useState<string | null>(null);
  const [tokenRead, setTokenRead] = useState(false);
  const [tokenInput, setTokenInput] = useState('');
  const [isAuthenticated, setIsAuthenticated] = useState(false);
  const [isSyncing, setIsSyncing] = useState(true);
  const [user, setUser] = useState<UserRecord | null>(null);
  const [wallet, setWallet] = useState<Wallet>({ balance: 0, rate: WALLET_RATE });
  const [authError, setAuthError] = useState<string | null>(null);
  const [isRefreshingBalance, setIsRefreshingBalance] = useState(false);
  const [isCheckingUpdate, setIsCheckingUpdate] = useState(false);

  // Start: read the stored token; the sync below follows once it is read.
  useEffect(() => {
    let current = true;
    void (hostRef.current.storedToken ?? loadStoredToken()).then((stored) => {
      if (!current) return;
      if (stored !== null) {
        setToken(stored);
        setIsAuthenticated(true);
      }
      setTokenRead(true);
    });
    return () => {
      current = false;
    };
  }, []);

  // syncSession: runs once the stored token is read and after every change
  // of the token. Only one runs at a time, since the token only changes
  // while the syncing screen is not shown.
  useEffect(() => {
    if (!tokenRead) return;
    if (token === null) {
      setIsSyncing(false);
      return;
    }
    let current = true;
    setIsSyncing(true);
    setAuthError(null);
    void (async () => {
      const outcome = await syncAccount(token);
      if (!current) return;
      if (outcome.kind === 'accepted') {
        setUser(outcome.user);
        setWallet({ balance: outcome.user.balance, rate: WALLET_RATE });
        setIsAuthenticated(true);
        await saveStoredToken(token);
        await hostRef.current.loadProjects();
        await hostRef.current.loadSchemas();
        if (current) setIsSyncing(false);
      } else {
        // Forget the stored token before the login screen can take a new
        // one, so that a late removal never meets a newer saved token.
        await clearStoredToken();
        if (!current) return;
        setToken(null);
        setIsAuthenticated(false);
        setAuthError(outcome.reason);
        setIsSyncing(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [token, tokenRead]);

  const submitToken = useCallback(() => {
    const trimmed = tokenInput.trim();
    if (trimmed !== '') setToken(trimmed);
  }, [tokenInput]);

  const logOut = useCallback(() => {
    setToken(null);
    setIsAuthenticated(false);
    void clearStoredToken();
    setTokenInput('');
  }, []);

  const refreshBalance = useCallback(() => {
    if (!token) return;
    setIsRefreshingBalance(true);
    void (async () => {
      try {
        const verdict = readSyncReply(await requestSync(token));
        if (verdict.kind === 'accepted') {
          setUser(verdict.user);
          setWallet({ balance: verdict.user.balance, rate: WALLET_RATE });
          hostRef.current.triggerToast('success', BALANCE_UPDATED_TITLE, BALANCE_UPDATED_DESC);
        }
        // A refusal changes nothing: the user stays signed in, the token stored.
      } catch (error) {
        console.error(REFRESH_CONSOLE_PREFIX, error);
        hostRef.current.triggerToast('error', REFRESH_FAILED_TITLE, REFRESH_FAILED_DESC);
      } finally {
        setIsRefreshingBalance(false);
      }
    })();
  }, [token]);

  const checkForUpdates = useCallback(async () => {
    setIsCheckingUpdate(true);
    try {
      const release = await fetchLatestRelease();
      if (isUpdateOffered(release.latestVersion, APP_VERSION)) {
        const offer = updateOffer(release);
        hostRef.current.triggerConfirm(offer.title, offer.desc, openServiceSite);
      } else {
        hostRef.current.triggerToast('success', UP_TO_DATE_TITLE, upToDateDesc(APP_VERSION));
      }
    } catch (error) {
      console.error(UPDATE_CONSOLE_PREFIX, error);
      hostRef.current.triggerToast('error', UPDATE_FAILED_TITLE, UPDATE_FAILED_DESC);
    } finally {
      setIsCheckingUpdate(false);
    }
  }, []);

  return {
    token,
    tokenInput,
    isAuthenticated,
    isSyncing,
    user,
    wallet,
    authError,
    isRefreshingBalance,
    isCheckingUpdate,
    setTokenInput,
    submitToken,
    logOut,
    refreshBalance,
    checkForUpdates,
  };
}

import { FlaskConical, Key } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { SERVICE_SITE_URL, TOKEN_PREFIX } from '../../host/settings';
import {
  LOGIN_BUTTON,
  LOGIN_ERROR_SIGN,
  LOGIN_HEADING,
  LOGIN_HELP_STEP_1,
  LOGIN_HELP_STEP_2,
  LOGIN_HELP_STEP_3_AFTER,
  LOGIN_HELP_STEP_3_BEFORE,
  LOGIN_HELP_STEP_3_BOLD,
  LOGIN_HELP_STEP_4_AFTER,
  LOGIN_HELP_STEP_4_BEFORE,
  LOGIN_HELP_TITLE,
  LOGIN_SUBTITLE,
  TOKEN_PLACEHOLDER_BULLETS,
} from './loginTexts';
import { openServiceSite } from './useSession';

// The service's host as the help shows it: the site address without its
// scheme (and without a trailing slash).
export function siteHostName(siteUrl: string): string {
  return siteUrl.replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\//, '').replace(/\/+$/, '');
}

export interface LoginScreenProps {
  tokenInput: string;
  authError: string | null;
  onTokenInput: (text: string) => void;
  onSubmit: () => void;
}

// Fills the window while nobody is signed in: how to get a connection token,
// the reason of the last refused or failed sync, and the token field.
export function LoginScreen({ tokenInput, authError, onTokenInput, onSubmit }: LoginScreenProps) {
  const empty = tokenInput.trim() === '';
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') onSubmit();
  };

  return (
    <div className="relative flex min-h-screen w-full items-center justify-center overflow-hidden bg-[#F8FAFC] p-6 font-sans">
      <div className="pointer-events-none absolute -left-40 -top-40 h-[600px] w-[600px] animate-pulse rounded-full bg-indigo-200/30 blur-[120px]" />
      <div className="pointer-events-none absolute -bottom-40 -right-40 h-[600px] w-[600px] animate-pulse rounded-full bg-violet-200/30 blur-[120px]" />

      <div className="relative w-full max-w-md rounded-3xl border border-white/60 bg-white/80 p-10 shadow-2xl shadow-slate-200 backdrop-blur-xl">
        <div className="mb-8 flex items-center gap-4">
          <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-gradient-to-tr from-indigo-600 to-violet-600">
            <FlaskConical size={28} className="text-white" />
          </div>
          <div>
            <h1 className="text-2xl font-black uppercase tracking-tight text-slate-800">{LOGIN_HEADING}</h1>
            <p className="text-[9px] font-bold uppercase tracking-widest text-slate-400">{LOGIN_SUBTITLE}</p>
          </div>
        </div>

        <div className="mb-6 rounded-2xl border border-indigo-100 bg-indigo-50/50 p-5">
          <p className="mb-3 flex items-center gap-1.5 text-[10px] font-bold uppercase tracking-widest text-indigo-600">
            <Key size={12} />
            {LOGIN_HELP_TITLE}
          </p>
          <ol className="list-inside list-decimal space-y-2 text-[11px] font-semibold leading-relaxed text-slate-600">
            <li>
              {LOGIN_HELP_STEP_1}
              <button type="button" onClick={openServiceSite} className="font-bold text-indigo-600 underline hover:text-indigo-800">
                {siteHostName(SERVICE_SITE_URL)}
              </button>
            </li>
            <li>{LOGIN_HELP_STEP_2}</li>
            <li>
              {LOGIN_HELP_STEP_3_BEFORE}
              <strong className="font-bold text-slate-800">{LOGIN_HELP_STEP_3_BOLD}</strong>
              {LOGIN_HELP_STEP_3_AFTER}
            </li>
            <li>
              {LOGIN_HELP_STEP_4_BEFORE}
              <code className="select-all rounded bg-indigo-100 px-1 py-0.5 font-mono text-[10px] text-indigo-600">{TOKEN_PREFIX}</code>
              {LOGIN_HELP_STEP_4_AFTER}
            </li>
          </ol>
        </div>

        {authError !== null && (
          <div
            role="alert"
            className="mb-4 rounded-xl border border-red-100 bg-red-50 p-3 text-center text-[10px] font-bold uppercase tracking-wider text-red-500"
          >
            {LOGIN_ERROR_SIGN}
            {authError}
          </div>
        )}

        <input
          type="password"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          aria-label="Connection token"
          data-testid="token-input"
          value={tokenInput}
          placeholder={TOKEN_PREFIX + TOKEN_PLACEHOLDER_BULLETS}
          onChange={(event) => onTokenInput(event.target.value)}
          onKeyDown={onKeyDown}
          className="w-full rounded-xl border border-slate-200 bg-slate-50 p-4 text-center font-mono text-xs font-semibold text-slate-800 outline-none transition-all placeholder:text-slate-300 focus:border-indigo-500 focus:bg-white focus:ring-4 focus:ring-indigo-500/10"
        />

        <button
          type="button"
          disabled={empty}
          onClick={onSubmit}
          className="mt-4 w-full rounded-xl bg-gradient-to-tr from-indigo-600 to-violet-600 py-4 text-[10px] font-bold uppercase tracking-widest text-white shadow-lg shadow-indigo-200 transition-all hover:from-indigo-500 hover:to-violet-500 disabled:cursor-not-allowed disabled:bg-none disabled:bg-indigo-300 disabled:shadow-none"
        >
          {LOGIN_BUTTON}
        </button>
      </div>
    </div>
  );
}

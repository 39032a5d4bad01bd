import { Info, LogOut, RefreshCw } from 'lucide-react';
import { useRef, type ChangeEvent } from 'react';
import { SecondaryButton } from '../../components/Button';
import { Card } from '../../components/Card';
import type { TriggerToast } from '../../components/overlays';
import { accountName, avatarLetter, rupees } from '../../data/accountText';
import type { UserRecord, Wallet } from '../../data/records';
import { APP_VERSION } from '../../host/constants';
import { SUPPORT_PHONE } from '../../host/settings';
import { creditRates, usesOwnKey, type RateRow } from './creditRates';
import { readAsDataUrl, storeProfilePhoto } from './profilePhoto';
import {
  ACTIVE_PIPELINE,
  CHECK_FOR_UPDATES,
  CHECKING_UPDATES,
  CREDITS_LABEL,
  CUSTOM_KEY_NOTE,
  DEEP_MAPPING,
  FAST_OCR,
  FAST_OCR_ACTIVE,
  LOG_OUT,
  NO_EMAIL,
  NO_NAME,
  PERSONAL_KEY,
  PHOTO_CHANGE,
  PHOTO_TOOLTIP,
  PHOTO_UPDATED_DESC,
  PHOTO_UPDATED_TITLE,
  PIPELINE_LOCKED,
  PRODUCT,
  REFRESH_WALLET,
  SHARED_KEY,
  SUBTITLE,
  SUPPORT_LABEL,
  SUPPORT_SIGN,
  SUPPORT_TEXT,
  SUPPORT_TITLE,
  TITLE,
  VERSION_PREFIX,
  WHATSAPP_LINE,
} from './texts';

export interface SettingsViewProps {
  user: UserRecord | null;
  wallet: Wallet;
  profilePhoto: string | null;
  onProfilePhotoChange: (dataUrl: string) => void;
  isCheckingUpdate: boolean;
  checkForUpdates: () => Promise<void>;
  refreshBalance: () => void;
  logOut: () => void;
  triggerToast: TriggerToast;
}

// The view's card: clipped to its corners, its own spacing inside.
const GLASS = 'overflow-hidden p-6';

const SMALL_LABEL = 'text-[9px] font-bold uppercase tracking-widest text-slate-400';
const FOOT_BUTTON = 'mt-6 w-full py-3 text-[10px] tracking-widest';

function RateRows({ rows }: { rows: RateRow[] }) {
  return (
    <div className="space-y-2">
      {rows.map((row) => (
        <div key={row.label} data-testid="rate-row" className="flex items-center justify-between text-[10px] font-semibold">
          <span className="text-slate-500">{row.label}</span>
          <span className="font-extrabold text-slate-800">
            {rupees(row.amount)} <span className="text-[8px] font-normal text-slate-400">{row.unit}</span>
          </span>
        </div>
      ))}
    </div>
  );
}

function CreditsBlock({ user }: { user: UserRecord | null }) {
  const rates = creditRates(user);
  return (
    <div data-testid="rates" data-kind={rates.kind} className="space-y-3 border-t border-slate-100 pt-4">
      {rates.kind === 'locked' && <p className="text-[10px] font-bold uppercase tracking-wider text-rose-600">{PIPELINE_LOCKED}</p>}
      {rates.kind === 'own-key' && (
        <>
          <RateRows rows={rates.rows} />
          <p className="rounded-xl border border-amber-100 bg-amber-50 p-3 text-[8px] font-bold uppercase tracking-wider text-amber-600">{CUSTOM_KEY_NOTE}</p>
        </>
      )}
      {rates.kind === 'shared-key' && (
        <>
          <RateRows rows={rates.rows} />
          <div className="flex items-center justify-between border-t border-slate-100 pt-3 text-[9px] font-bold uppercase tracking-wider text-slate-500">
            <span>{FAST_OCR}</span>
            <span data-testid="ocr-mode" className={rates.fastOcr ? 'animate-pulse text-emerald-600' : undefined}>
              {rates.fastOcr ? FAST_OCR_ACTIVE : DEEP_MAPPING}
            </span>
          </div>
        </>
      )}
      <div className="flex items-center justify-between border-t border-slate-100 pt-3 text-[9px] font-bold uppercase tracking-wider text-slate-500">
        <span>{ACTIVE_PIPELINE}</span>
        <span data-testid="pipeline-key">{usesOwnKey(user) ? PERSONAL_KEY : SHARED_KEY}</span>
      </div>
    </div>
  );
}

export function SettingsView(props: SettingsViewProps) {
  const { user, profilePhoto } = props;
  const picker = useRef<HTMLInputElement>(null);

  const handlePhotoUpload = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    let dataUrl: string;
    try {
      dataUrl = await readAsDataUrl(file);
    } catch {
      return;
    }
    props.onProfilePhotoChange(dataUrl);
    if (storeProfilePhoto(dataUrl)) props.triggerToast('success', PHOTO_UPDATED_TITLE, PHOTO_UPDATED_DESC);
  };

  return (
    <div data-testid="view-settings" className="mx-auto max-w-4xl">
      <div className="mb-8">
        <h2 className="text-2xl font-extrabold uppercase tracking-tight text-slate-800">{TITLE}</h2>
        <p className="mt-1 text-[10px] font-bold uppercase tracking-widest text-slate-400">{SUBTITLE}</p>
      </div>
      <div className="grid grid-cols-1 gap-6 md:grid-cols-3">
        <Card data-testid="profile-card" className={`${GLASS} flex min-h-[320px] flex-col items-center justify-between text-center`}>
          <div className="flex w-full flex-col items-center">
            <button
              type="button"
              data-testid="photo-picker"
              title={PHOTO_TOOLTIP}
              onClick={() => picker.current?.click()}
              className="group relative mb-4 h-20 w-20 overflow-hidden rounded-2xl"
            >
              {profilePhoto ? (
                <img data-testid="profile-photo" src={profilePhoto} alt="" className="h-full w-full rounded-2xl border border-slate-200 object-cover shadow-md" />
              ) : (
                <span data-testid="profile-letter" className="flex h-full w-full items-center justify-center bg-gradient-to-tr from-indigo-600 to-violet-600 text-3xl font-bold text-white">
                  {avatarLetter(user)}
                </span>
              )}
              <span className="absolute inset-0 flex items-center justify-center bg-black/40 text-[9px] font-bold uppercase tracking-widest text-white opacity-0 transition-all group-hover:opacity-100">
                {PHOTO_CHANGE}
              </span>
            </button>
            <input ref={picker} data-testid="photo-input" type="file" accept="image/*" className="hidden" onChange={(event) => void handlePhotoUpload(event)} />
            <p data-testid="profile-name" className="text-lg font-extrabold uppercase tracking-tight text-slate-800">
              {accountName(user) || NO_NAME}
            </p>
            <p data-testid="profile-email" className="w-full truncate text-[9px] font-bold uppercase tracking-widest text-slate-400">
              {typeof user?.email === 'string' && user.email !== '' ? user.email : NO_EMAIL}
            </p>
          </div>
          <SecondaryButton destructive data-testid="logout" onClick={props.logOut} className={FOOT_BUTTON}>
            <LogOut size={14} />
            {LOG_OUT}
          </SecondaryButton>
        </Card>

        <Card data-testid="credits-card" className={`${GLASS} flex min-h-[320px] flex-col justify-between`}>
          <div className="space-y-4">
            <div>
              <p className={SMALL_LABEL}>{CREDITS_LABEL}</p>
              <p data-testid="settings-balance" className="mt-2 text-3xl font-extrabold tracking-tight text-slate-800">
                {rupees(props.wallet.balance)}
              </p>
            </div>
            <CreditsBlock user={user} />
          </div>
          <SecondaryButton data-testid="refresh-wallet" onClick={props.refreshBalance} className={FOOT_BUTTON}>
            <RefreshCw size={14} />
            {REFRESH_WALLET}
          </SecondaryButton>
        </Card>

        <Card data-testid="support-card" className={`${GLASS} flex min-h-[320px] flex-col justify-between`}>
          <div>
            <p className={SMALL_LABEL}>{SUPPORT_LABEL}</p>
            <p className="mt-2 text-sm font-bold text-slate-800">{SUPPORT_TITLE}</p>
            <p className="mt-3 text-[11px] leading-relaxed text-slate-500">{SUPPORT_TEXT}</p>
          </div>
          <div className="mt-6 flex items-center gap-3 rounded-2xl border border-emerald-100 bg-emerald-50 p-4">
            <span className="text-xl">{SUPPORT_SIGN}</span>
            <div>
              <p className="text-[8px] font-bold uppercase tracking-widest text-emerald-600">{WHATSAPP_LINE}</p>
              <p data-testid="support-phone" className="text-xs font-bold text-slate-800">
                {SUPPORT_PHONE}
              </p>
            </div>
          </div>
        </Card>

        <Card data-testid="version-card" className={`${GLASS} flex flex-col gap-4 md:col-span-3 md:flex-row md:items-center md:justify-between`}>
          <div className="flex items-center gap-4">
            <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl border border-indigo-100 bg-indigo-50 text-indigo-600">
              <Info size={20} />
            </div>
            <div>
              <p className="text-sm font-extrabold uppercase tracking-tight text-slate-800">{PRODUCT}</p>
              <p className="text-[9px] font-bold uppercase tracking-widest text-slate-400">
                {VERSION_PREFIX}
                <span data-testid="app-version" className="font-extrabold text-indigo-600">
                  {APP_VERSION}
                </span>
              </p>
            </div>
          </div>
          <button
            type="button"
            data-testid="check-update"
            disabled={props.isCheckingUpdate}
            onClick={() => void props.checkForUpdates()}
            className="flex items-center justify-center gap-2 rounded-xl bg-indigo-600 px-6 py-3 text-[10px] font-bold uppercase tracking-widest text-white shadow-lg shadow-indigo-200 transition-all hover:bg-indigo-700 disabled:cursor-default disabled:border disabled:border-slate-200 disabled:bg-slate-100 disabled:text-slate-400 disabled:shadow-none"
          >
            <RefreshCw size={14} className={props.isCheckingUpdate ? 'animate-spin' : undefined} />
            {props.isCheckingUpdate ? CHECKING_UPDATES : CHECK_FOR_UPDATES}
          </button>
        </Card>
      </div>
    </div>
  );
}

import { RefreshCw } from 'lucide-react';
import { avatarLetter, rupees } from '../data/accountText';
import type { UserRecord, Wallet } from '../data/records';
import { BALANCE_LABEL, HEADER_SIGN, REFRESH_BALANCE_TOOLTIP, tabTitle, type TabId } from './layoutTexts';

export interface HeaderProps {
  currentTab: TabId;
  wallet: Wallet;
  isRefreshingBalance: boolean;
  refreshBalance: () => void;
  profilePhoto: string | null;
  user: UserRecord | null;
  onTabChange: (tab: TabId) => void;
}

// The bar above the view: the tab's title, the balance with its refresh,
// and the avatar that leads to the settings.
export function Header({ currentTab, wallet, isRefreshingBalance, refreshBalance, profilePhoto, user, onTabChange }: HeaderProps) {
  return (
    <header className="flex shrink-0 items-center justify-between border-b border-slate-200 bg-white/40 px-8 py-4 backdrop-blur-md">
      <h1 data-testid="header-title" className="text-xs font-black uppercase tracking-widest text-slate-800">
        {HEADER_SIGN} {tabTitle(currentTab)}
      </h1>
      <div className="flex items-center gap-4">
        <div className="text-right">
          <p className="text-[8px] font-bold uppercase tracking-widest text-slate-400">{BALANCE_LABEL}</p>
          <p data-testid="balance" className="text-sm font-extrabold tracking-tight text-indigo-600">
            {rupees(wallet.balance)}
          </p>
        </div>
        {/* Stays clickable while it spins: each click sends its own refresh. */}
        <button
          type="button"
          title={REFRESH_BALANCE_TOOLTIP}
          aria-label={REFRESH_BALANCE_TOOLTIP}
          data-testid="refresh-balance"
          data-refreshing={isRefreshingBalance ? 'true' : 'false'}
          onClick={refreshBalance}
          className={`transition-all ${isRefreshingBalance ? 'text-indigo-600' : 'text-slate-400 hover:text-indigo-600'}`}
        >
          <RefreshCw size={14} className={isRefreshingBalance ? 'animate-spin' : undefined} />
        </button>
        <button
          type="button"
          data-testid="avatar"
          onClick={() => onTabChange('settings')}
          className="flex h-9 w-9 items-center justify-center overflow-hidden rounded-xl bg-gradient-to-r from-indigo-600 to-violet-600 text-xs font-bold text-white shadow-md transition-all hover:scale-[1.03]"
        >
          {profilePhoto ? <img data-testid="avatar-photo" src={profilePhoto} alt="" className="h-full w-full object-cover" /> : avatarLetter(user)}
        </button>
      </div>
    </header>
  );
}

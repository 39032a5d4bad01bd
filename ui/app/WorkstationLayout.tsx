import { FolderOpen, LogOut, RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';
import type { UserRecord } from '../data/records';
import type { Wallet } from '../data/records';
import type { LogicRow, ProjectRow } from '../data/localDatabase';
import { TAB_VIEWS, type ViewContext } from './tabs';
import { ViewBoundary } from './ViewBoundary';
import {
  BALANCE_LABEL,
  CHECK_FOR_UPDATES,
  CHECKING_UPDATES,
  CREATED_UNITS,
  LOG_OUT,
  NAV_ITEMS,
  NO_UNITS,
  REFRESH_BALANCE_TOOLTIP,
  SETTINGS_TITLE,
  avatarLetter,
  balanceText,
  operatorName,
  tabTitle,
  type TabId,
} from './layoutTexts';

export interface WorkstationLayoutProps {
  currentTab: TabId;
  onTabChange: (tab: TabId) => void;
  projects: ProjectRow[];
  activeProject: ProjectRow | null;
  onSelectProject: (project: ProjectRow | null) => void;
  schemas: LogicRow[];
  user: UserRecord | null;
  profilePhoto: string | null;
  wallet: Wallet;
  isRefreshingBalance: boolean;
  refreshBalance: () => void;
  isCheckingUpdate: boolean;
  checkForUpdates: () => Promise<void>;
  logOut: () => void;
  // What the view of the current tab is given.
  view: ViewContext;
  // The dialogs and the toast, drawn above everything in the given order.
  overlays: ReactNode;
}

// The signed-in workstation: a minimal sidebar, the header with the balance,
// and the view of the current tab.
export function WorkstationLayout(props: WorkstationLayoutProps) {
  const { currentTab, onTabChange, projects, activeProject, onSelectProject, schemas, wallet } = props;
  const tabs: ReadonlyArray<{ tab: TabId; label: string }> = [...NAV_ITEMS, { tab: 'settings', label: SETTINGS_TITLE }];

  return (
    <div className="relative flex h-screen min-h-screen w-full overflow-hidden bg-[#F8FAFC] font-sans text-slate-800 selection:bg-indigo-100 selection:text-indigo-800">
      <aside className="flex w-64 shrink-0 flex-col border-r border-slate-800 bg-slate-900 px-5 py-6 text-slate-400">
        <nav className="space-y-1">
          {tabs.map(({ tab, label }) => (
            <button
              key={tab}
              type="button"
              data-testid={`tab-${tab}`}
              aria-current={tab === currentTab ? 'page' : undefined}
              onClick={() => onTabChange(tab)}
              className={`w-full rounded-xl px-4 py-3 text-left text-xs font-bold uppercase tracking-wider transition-all ${
                tab === currentTab ? 'bg-gradient-to-tr from-indigo-600 to-violet-600 text-white' : 'hover:bg-white/5 hover:text-white'
              }`}
            >
              {label}
            </button>
          ))}
        </nav>

        <p className="mt-8 text-[9px] font-bold uppercase tracking-widest text-slate-500">{CREATED_UNITS}</p>
        <ul data-testid="unit-list" className="custom-scrollbar mt-2 flex-1 space-y-1 overflow-y-auto">
          {projects.length === 0 && <li className="text-center text-[9px] italic uppercase text-slate-500">{NO_UNITS}</li>}
          {projects.map((project) => (
            <li key={project.id}>
              <button
                type="button"
                data-testid="unit"
                onClick={() => {
                  onSelectProject(project);
                  onTabChange('staging');
                }}
                className={`flex w-full items-center gap-2 truncate rounded-xl px-3 py-2 text-[11px] font-bold uppercase ${
                  activeProject?.id === project.id && currentTab === 'staging' ? 'bg-white/10 text-white' : 'hover:text-white'
                }`}
              >
                <FolderOpen size={12} />
                <span className="truncate">{project.project_name}</span>
              </button>
            </li>
          ))}
        </ul>

        <ul data-testid="logic-list" className="mt-4 space-y-1 text-[10px] text-slate-500">
          {schemas.map((logic) => (
            <li key={logic.id} data-testid="logic">
              {logic.name}
            </li>
          ))}
        </ul>

        <p data-testid="user-name" className="mt-4 truncate text-[9px] font-bold uppercase tracking-wider text-slate-300">
          {operatorName(props.user)}
        </p>
        <button
          type="button"
          data-testid="logout"
          onClick={props.logOut}
          className="mt-4 flex w-full items-center justify-center gap-2 rounded-xl border border-slate-700 py-3 text-[10px] font-bold uppercase tracking-widest hover:border-rose-100 hover:bg-rose-50 hover:text-rose-600"
        >
          <LogOut size={14} />
          {LOG_OUT}
        </button>
      </aside>

      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex shrink-0 items-center justify-between border-b border-slate-200 bg-white/40 px-8 py-4 backdrop-blur-md">
          <h1 data-testid="header-title" className="text-xs font-black uppercase tracking-widest text-slate-800">
            💻 {tabTitle(currentTab)}
          </h1>
          <div className="flex items-center gap-4">
            <button
              type="button"
              data-testid="check-update"
              disabled={props.isCheckingUpdate}
              onClick={() => void props.checkForUpdates()}
              className="flex items-center gap-2 rounded-xl bg-indigo-600 px-4 py-2 text-[10px] font-bold uppercase tracking-widest text-white hover:bg-indigo-700 disabled:border disabled:border-slate-200 disabled:bg-slate-100 disabled:text-slate-400"
            >
              <RefreshCw size={12} className={props.isCheckingUpdate ? 'animate-spin' : undefined} />
              {props.isCheckingUpdate ? CHECKING_UPDATES : CHECK_FOR_UPDATES}
            </button>
            <div className="text-right">
              <p className="text-[8px] font-bold uppercase tracking-widest text-slate-400">{BALANCE_LABEL}</p>
              <p data-testid="balance" className="text-sm font-extrabold text-indigo-600">
                {balanceText(wallet.balance)}
              </p>
            </div>
            <button
              type="button"
              title={REFRESH_BALANCE_TOOLTIP}
              aria-label={REFRESH_BALANCE_TOOLTIP}
              data-testid="refresh-balance"
              data-refreshing={props.isRefreshingBalance ? 'true' : 'false'}
              onClick={props.refreshBalance}
              className={props.isRefreshingBalance ? 'text-indigo-600' : 'text-slate-400 hover:text-indigo-600'}
            >
              <RefreshCw size={14} className={props.isRefreshingBalance ? 'animate-spin' : undefined} />
            </button>
            <button
              type="button"
              data-testid="avatar"
              onClick={() => onTabChange('settings')}
              className="flex h-9 w-9 items-center justify-center overflow-hidden rounded-xl bg-gradient-to-r from-indigo-600 to-violet-600 text-xs font-bold text-white shadow-md transition-all hover:scale-[1.03]"
            >
              {props.profilePhoto ? <img src={props.profilePhoto} alt="" className="h-full w-full object-cover" /> : avatarLetter(props.user)}
            </button>
          </div>
        </header>
        <div className="custom-scrollbar flex-1 overflow-y-auto p-8">
          <ViewBoundary key={currentTab}>
            {TAB_VIEWS[currentTab](props.view)}
          </ViewBoundary>
        </div>
      </main>

      {props.overlays}
    </div>
  );
}

import type { ReactNode } from 'react';
import type { ProjectRow } from '../data/localDatabase';
import type { UserRecord, Wallet } from '../data/records';
import { Header } from './Header';
import type { TabId } from './layoutTexts';
import { Sidebar } from './Sidebar';
import { TAB_VIEWS, type ViewContext } from './tabs';
import { ViewBoundary } from './ViewBoundary';

export interface WorkstationLayoutProps {
  currentTab: TabId;
  onTabChange: (tab: TabId) => void;
  projects: ProjectRow[];
  activeProject: ProjectRow | null;
  onSelectProject: (project: ProjectRow | null) => void;
  onCreateProjectTrigger: () => void;
  user: UserRecord | null;
  profilePhoto: string | null;
  wallet: Wallet;
  isRefreshingBalance: boolean;
  refreshBalance: () => void;
  // What the view of the current tab is given.
  view: ViewContext;
  // The dialogs and the toast, drawn above everything in the given order.
  overlays: ReactNode;
}

// The signed-in workstation: the sidebar, the header and the view of the
// current tab over three soft glows. The window itself never scrolls: the
// content area and the sidebar's unit list do.
export function WorkstationLayout(props: WorkstationLayoutProps) {
  const { currentTab, onTabChange } = props;
  return (
    <div
      data-testid="workstation"
      className="relative flex h-screen min-h-screen w-full overflow-hidden bg-[#F8FAFC] font-sans text-slate-800 selection:bg-indigo-100 selection:text-indigo-800"
    >
      <div aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
        <div className="absolute -left-40 -top-40 h-[600px] w-[600px] rounded-full bg-pink-200/20 blur-[120px]" />
        <div className="absolute right-1/4 top-1/4 h-[600px] w-[600px] rounded-full bg-cyan-200/20 blur-[120px]" />
        <div className="absolute -bottom-40 -right-40 h-[600px] w-[600px] rounded-full bg-violet-200/20 blur-[120px]" />
      </div>

      <Sidebar
        currentTab={currentTab}
        onTabChange={onTabChange}
        projects={props.projects}
        activeProject={props.activeProject}
        onSelectProject={props.onSelectProject}
        onCreateProjectTrigger={props.onCreateProjectTrigger}
        user={props.user}
      />

      <main className="relative z-10 flex h-full min-w-0 flex-1 flex-col">
        <Header
          currentTab={currentTab}
          wallet={props.wallet}
          isRefreshingBalance={props.isRefreshingBalance}
          refreshBalance={props.refreshBalance}
          profilePhoto={props.profilePhoto}
          user={props.user}
          onTabChange={onTabChange}
        />
        <div data-testid="content" className="custom-scrollbar min-h-0 flex-1 overflow-y-auto p-8">
          <ViewBoundary key={currentTab}>{TAB_VIEWS[currentTab](props.view)}</ViewBoundary>
        </div>
      </main>

      {props.overlays}
    </div>
  );
}

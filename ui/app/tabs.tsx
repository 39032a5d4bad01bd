import type { ReactNode } from 'react';
import type { ProjectRow } from '../data/localDatabase';
import type { UserRecord, Wallet } from '../data/records';
import type { TriggerConfirm, TriggerToast } from '../components/overlays';
import { ExtractionDeck } from '../features/extraction/ExtractionDeck';
import { HistoryLedger } from '../features/history/HistoryLedger';
import { HomeDashboard } from '../features/home/HomeDashboard';
import { IntelligenceLab } from '../features/lab/IntelligenceLab';
import { SettingsView } from '../features/settings/SettingsView';
import type { TabId } from './layoutTexts';

// What the root hands to the views. Each view takes the part it needs.
export interface ViewContext {
  user: UserRecord | null;
  wallet: Wallet;
  token: string;
  onTabChange: (tab: TabId) => void;
  activeProject: ProjectRow | null;
  onSelectProject: (project: ProjectRow | null) => void;
  loadProjects: () => Promise<void>;
  onCreateProjectTrigger: () => void;
  triggerToast: TriggerToast;
  triggerConfirm: TriggerConfirm;
  profilePhoto: string | null;
  onProfilePhotoChange: (dataUrl: string) => void;
  isCheckingUpdate: boolean;
  checkForUpdates: () => Promise<void>;
  refreshBalance: () => void;
  logOut: () => void;
}

// The one place that says which view each tab shows. The layout keys the
// view by its tab, so leaving a tab discards the view and its state.
export const TAB_VIEWS: Record<TabId, (context: ViewContext) => ReactNode> = {
  home: (c) => <HomeDashboard user={c.user} wallet={c.wallet} onTabChange={c.onTabChange} />,
  staging: (context) => (
    <ExtractionDeck
      activeProject={context.activeProject}
      onSelectProject={context.onSelectProject}
      loadProjects={context.loadProjects}
      onCreateProjectTrigger={context.onCreateProjectTrigger}
      wallet={context.wallet}
      token={context.token}
      triggerConfirm={context.triggerConfirm}
      triggerToast={context.triggerToast}
    />
  ),
  lab: ({ token, triggerToast }) => <IntelligenceLab token={token} triggerToast={triggerToast} />,
  history: () => <HistoryLedger />,
  settings: (c) => (
    <SettingsView
      user={c.user}
      wallet={c.wallet}
      profilePhoto={c.profilePhoto}
      onProfilePhotoChange={c.onProfilePhotoChange}
      isCheckingUpdate={c.isCheckingUpdate}
      checkForUpdates={c.checkForUpdates}
      refreshBalance={c.refreshBalance}
      logOut={c.logOut}
      triggerToast={c.triggerToast}
    />
  ),
};

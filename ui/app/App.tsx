import { useCallback, useState } from 'react';
import { LocalDatabase, type LogicRow, type ProjectRow } from '../data/localDatabase';
import { EnvironmentCheckDialog } from '../features/environment/EnvironmentCheckDialog';
import { useEnvironmentCheck } from '../features/environment/useEnvironmentCheck';
import { LoginScreen } from '../features/session/LoginScreen';
import { SyncScreen } from '../features/session/SyncScreen';
import { useSession } from '../features/session/useSession';
import { readProfilePhoto } from '../features/settings/profilePhoto';
import { CreateUnitDialog } from '../features/units/CreateUnitDialog';
import { useUnitCreation } from '../features/units/useUnitCreation';
import { ConfirmDialog, type ConfirmRecord } from './ConfirmDialog';
import type { TabId } from './layoutTexts';
import { LOAD_PROJECTS_FAILED, LOAD_SCHEMAS_FAILED } from './rootTexts';
import { Toast } from './Toast';
import { useToast } from './useToast';
import { WorkstationLayout } from './WorkstationLayout';

export interface AppProps {
  // The stored-token read when the entry point has already started it; the
  // session starts its own otherwise.
  storedToken?: Promise<string | null>;
}

// The one root of the interface. It holds everything that outlives a view:
// the login state, the unit and logic lists, the selected unit, the tab, the
// photo, the dialogs, the toast and the open question; views get them as
// properties.
export function App({ storedToken }: AppProps) {
  const [projects, setProjects] = useState<ProjectRow[]>([]);
  const [activeProject, setActiveProject] = useState<ProjectRow | null>(null);
  const [currentTab, setCurrentTab] = useState<TabId>('home');
  const [schemas, setSchemas] = useState<LogicRow[]>([]);
  const [profilePhoto, setProfilePhoto] = useState<string | null>(readProfilePhoto);
  const [confirmDialog, setConfirmDialog] = useState<ConfirmRecord | null>(null);
  const { toast, triggerToast, closeToast } = useToast();

  const loadProjects = useCallback(async () => {
    try {
      setProjects(await LocalDatabase().getProjects());
    } catch (error) {
      console.error(LOAD_PROJECTS_FAILED, error);
    }
  }, []);

  const loadSchemas = useCallback(async () => {
    try {
      setSchemas(await LocalDatabase().getSchemas());
    } catch (error) {
      console.error(LOAD_SCHEMAS_FAILED, error);
    }
  }, []);

  const triggerConfirm = useCallback((title: string, desc: string, onConfirm: () => void) => {
    setConfirmDialog({ show: true, title, desc, onConfirm });
  }, []);

  const session = useSession({ loadProjects, loadSchemas, triggerToast, triggerConfirm, storedToken });
  // Started at mount, apart from the login; drawn only inside the layout.
  const environment = useEnvironmentCheck(triggerToast);
  const creation = useUnitCreation({
    loadProjects,
    loadSchemas,
    onSelectProject: setActiveProject,
    openDeck: () => setCurrentTab('staging'),
    triggerToast,
  });

  const onProceed = () => {
    const question = confirmDialog;
    if (question) {
      // Started, not awaited: the dialog closes at once and the action
      // reports its own outcome.
      try {
        question.onConfirm();
      } catch (error) {
        console.error(error);
      }
    }
    setConfirmDialog(null);
  };

  if (session.isSyncing) return <SyncScreen />;
  if (!session.isAuthenticated) {
    return (
      <LoginScreen
        tokenInput={session.tokenInput}
        authError={session.authError}
        onTokenInput={session.setTokenInput}
        onSubmit={session.submitToken}
      />
    );
  }

  const onCreateProjectTrigger = () => void creation.onCreateProjectTrigger();

  return (
    <WorkstationLayout
      currentTab={currentTab}
      onTabChange={setCurrentTab}
      projects={projects}
      activeProject={activeProject}
      onSelectProject={setActiveProject}
      onCreateProjectTrigger={onCreateProjectTrigger}
      user={session.user}
      profilePhoto={profilePhoto}
      wallet={session.wallet}
      isRefreshingBalance={session.isRefreshingBalance}
      refreshBalance={session.refreshBalance}
      view={{
        user: session.user,
        wallet: session.wallet,
        token: session.token ?? '',
        onTabChange: setCurrentTab,
        activeProject,
        onSelectProject: setActiveProject,
        loadProjects,
        onCreateProjectTrigger,
        triggerToast,
        triggerConfirm,
        profilePhoto,
        onProfilePhotoChange: setProfilePhoto,
        isCheckingUpdate: session.isCheckingUpdate,
        checkForUpdates: session.checkForUpdates,
        refreshBalance: session.refreshBalance,
        logOut: session.logOut,
      }}
      overlays={
        <>
          {environment.showRequirements && environment.systemRequirements && (
            <EnvironmentCheckDialog requirements={environment.systemRequirements} onReverify={() => void environment.reverify()} onSkip={environment.skip} />
          )}
          {creation.isCreateOpen && (
            <CreateUnitDialog
              schemas={schemas}
              newProjectName={creation.newProjectName}
              newProjectSchemaId={creation.newProjectSchemaId}
              isCreating={creation.isCreating}
              onNameChange={creation.setNewProjectName}
              onSchemaChange={creation.setNewProjectSchemaId}
              onClose={creation.closeCreate}
              onCreate={() => void creation.createUnit()}
            />
          )}
          {confirmDialog && <ConfirmDialog dialog={confirmDialog} onCancel={() => setConfirmDialog(null)} onProceed={onProceed} />}
          {toast && <Toast toast={toast} onClose={closeToast} />}
        </>
      }
    />
  );
}

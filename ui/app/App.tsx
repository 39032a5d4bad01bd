import { useCallback, useEffect, useState } from 'react';
import { checkSystemRequirements, type SystemRequirements } from '../host/bridge';
import { LoginScreen } from '../features/session/LoginScreen';
import { SyncScreen } from '../features/session/SyncScreen';
import { useSession } from '../features/session/useSession';
import { LocalDatabase, type LogicRow, type ProjectRow } from '../data/localDatabase';
import { ConfirmDialog, type ConfirmRecord } from './ConfirmDialog';
import type { TabId } from './layoutTexts';
import { ENVIRONMENT_CHECK_FAILED, LOAD_PROJECTS_FAILED, LOAD_SCHEMAS_FAILED, PROFILE_PHOTO_KEY } from './rootTexts';
import { Toast } from './Toast';
import { useToast } from './useToast';
import { WorkstationLayout } from './WorkstationLayout';

function readProfilePhoto(): string | null {
  try {
    return window.localStorage.getItem(PROFILE_PHOTO_KEY);
  } catch {
    return null;
  }
}

function isSystemRequirements(value: unknown): value is SystemRequirements {
  if (typeof value !== 'object' || value === null) return false;
  const answer = value as Record<string, unknown>;
  return typeof answer.excel_installed === 'boolean' && typeof answer.pdf_installed === 'boolean';
}

// The one root of the interface. It holds everything that outlives a view:
// the login state, the unit and logic lists, the selected unit, the tab, the
// toast and the open question; views get them as properties.
export function App() {
  const [projects, setProjects] = useState<ProjectRow[]>([]);
  const [activeProject, setActiveProject] = useState<ProjectRow | null>(null);
  const [currentTab, setCurrentTab] = useState<TabId>('home');
  const [schemas, setSchemas] = useState<LogicRow[]>([]);
  const [systemRequirements, setSystemRequirements] = useState<SystemRequirements | null>(null);
  const [showRequirements, setShowRequirements] = useState(false);
  const [profilePhoto] = useState<string | null>(readProfilePhoto);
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

  const session = useSession({ loadProjects, loadSchemas, triggerToast, triggerConfirm });

  const [isCreateOpen, setIsCreateOpen] = useState(false);
  // Opens the create-unit dialog with a fresh list of logics to choose from.
  const onCreateProjectTrigger = useCallback(() => {
    setIsCreateOpen(true);
    void loadSchemas();
  }, [loadSchemas]);

  // The environment check starts with the root and never waits for the login.
  useEffect(() => {
    let current = true;
    checkSystemRequirements().then(
      (answer) => {
        if (!current) return;
        if (!isSystemRequirements(answer)) {
          console.error(ENVIRONMENT_CHECK_FAILED, 'unexpected answer', answer);
          return;
        }
        setSystemRequirements(answer);
        if (!answer.excel_installed || !answer.pdf_installed) setShowRequirements(true);
      },
      (error) => {
        if (current) console.error(ENVIRONMENT_CHECK_FAILED, error);
      },
    );
    return () => {
      current = false;
    };
  }, []);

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

  return (
    <WorkstationLayout
      currentTab={currentTab}
      onTabChange={setCurrentTab}
      projects={projects}
      activeProject={activeProject}
      onSelectProject={setActiveProject}
      schemas={schemas}
      user={session.user}
      profilePhoto={profilePhoto}
      wallet={session.wallet}
      isRefreshingBalance={session.isRefreshingBalance}
      refreshBalance={session.refreshBalance}
      isCheckingUpdate={session.isCheckingUpdate}
      checkForUpdates={session.checkForUpdates}
      logOut={session.logOut}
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
        isCheckingUpdate: session.isCheckingUpdate,
        checkForUpdates: session.checkForUpdates,
        logOut: session.logOut,
      }}
      overlays={
        <>
          {showRequirements && systemRequirements && (
            <div data-testid="environment-check-due" hidden data-excel={String(systemRequirements.excel_installed)} data-pdf={String(systemRequirements.pdf_installed)} />
          )}
          {isCreateOpen && <div data-testid="create-unit-due" hidden />}
          {confirmDialog && <ConfirmDialog dialog={confirmDialog} onCancel={() => setConfirmDialog(null)} onProceed={onProceed} />}
          {toast && <Toast toast={toast} onClose={closeToast} />}
        </>
      }
    />
  );
}

import { useCallback, useEffect, useRef, useState } from 'react';
import type { TriggerToast } from '../../components/overlays';
import { checkSystemRequirements, type SystemRequirements } from '../../host/bridge';
import { CHECK_FAILED_CONSOLE, PASSED_DESC, PASSED_TITLE, REFRESHING_DESC, REFRESHING_TITLE } from './texts';

// The host answers an object with two flags; anything else is a failed check.
function readRequirements(answer: unknown): SystemRequirements {
  const value = answer as Partial<SystemRequirements> | null;
  if (typeof value !== 'object' || value === null || typeof value.excel_installed !== 'boolean' || typeof value.pdf_installed !== 'boolean') {
    throw new Error(`unexpected answer ${JSON.stringify(answer)}`);
  }
  return { excel_installed: value.excel_installed, pdf_installed: value.pdf_installed };
}

const bothFound = (r: SystemRequirements) => r.excel_installed && r.pdf_installed;

// Resolves once the first frame is on the screen: a frame callback runs
// before its frame is drawn, the next one after, and a task queued there runs
// once that frame has gone out. A page that is not shown draws no frames, so
// it goes on at once.
function afterFirstFrame(): Promise<void> {
  if (document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// The check of the spreadsheet and PDF programs, run once when the root
// mounts, before and apart from the login. The root holds the answer and
// whether the dialog is due; the layout draws it once signed in. The host
// starts a program per query, which would compete with drawing the first
// screen, so the check waits until that screen is drawn.
export function useEnvironmentCheck(triggerToast: TriggerToast) {
  const toastRef = useRef(triggerToast);
  toastRef.current = triggerToast;
  const [systemRequirements, setSystemRequirements] = useState<SystemRequirements | null>(null);
  const [showRequirements, setShowRequirements] = useState(false);

  useEffect(() => {
    let current = true;
    afterFirstFrame()
      .then(checkSystemRequirements)
      .then(readRequirements)
      .then(
        (answer) => {
          if (!current) return;
          setSystemRequirements(answer);
          if (!bothFound(answer)) setShowRequirements(true);
        },
        (error) => {
          if (current) console.error(CHECK_FAILED_CONSOLE, error);
        },
      );
    return () => {
      current = false;
    };
  }, []);

  // Each click makes its own call and raises its own toast.
  const reverify = useCallback(async () => {
    let answer: SystemRequirements;
    try {
      answer = readRequirements(await checkSystemRequirements());
    } catch (error) {
      console.error(error);
      return;
    }
    setSystemRequirements(answer);
    if (bothFound(answer)) {
      setShowRequirements(false);
      toastRef.current('success', PASSED_TITLE, PASSED_DESC);
    } else {
      toastRef.current('info', REFRESHING_TITLE, REFRESHING_DESC);
    }
  }, []);

  // Closed for the rest of this run; the next start checks again.
  const skip = useCallback(() => setShowRequirements(false), []);

  return { systemRequirements, showRequirements, reverify, skip };
}

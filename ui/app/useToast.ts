import { useCallback, useEffect, useRef, useState } from 'react';
import { TOAST_LIFETIME_MS } from '../host/constants';

export type ToastType = 'success' | 'error' | 'info' | (string & {});

export interface ToastRecord {
  show: true;
  type: ToastType;
  title: string;
  desc: string;
}

// At most one toast: a new one replaces the one on screen at once and gets
// its own full lifetime; a pending hide only ever removes the toast it was
// scheduled for. There is no queue.
export function useToast() {
  const [toast, setToast] = useState<ToastRecord | null>(null);
  const pendingHide = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelPendingHide = () => {
    if (pendingHide.current !== null) clearTimeout(pendingHide.current);
    pendingHide.current = null;
  };

  const triggerToast = useCallback((type: ToastType, title: string, desc: string) => {
    cancelPendingHide();
    const record: ToastRecord = { show: true, type, title, desc };
    setToast(record);
    const timer = setTimeout(() => {
      if (pendingHide.current === timer) pendingHide.current = null;
      setToast((shown) => (shown === record ? null : shown));
    }, TOAST_LIFETIME_MS);
    pendingHide.current = timer;
  }, []);

  const closeToast = useCallback(() => {
    cancelPendingHide();
    setToast(null);
  }, []);

  useEffect(() => cancelPendingHide, []);

  return { toast, triggerToast, closeToast };
}

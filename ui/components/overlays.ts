// How a view reaches the user through the root: a short notice (the toast)
// and a question that the user accepts or declines.

export type ToastType = 'success' | 'error' | 'info';

export type TriggerToast = (type: ToastType, title: string, desc: string) => void;

export type TriggerConfirm = (title: string, desc: string, onConfirm: () => void) => void;

// The tabs of the workstation, as the root routes them.
export type TabId = 'home' | 'staging' | 'lab' | 'history' | 'settings';

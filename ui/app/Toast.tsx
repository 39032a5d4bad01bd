import { AlertTriangle, CheckCircle2, Info, X } from 'lucide-react';
import type { ToastRecord } from './useToast';

function ToastIcon({ type }: { type: string }) {
  if (type === 'success') {
    return (
      <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-xl bg-emerald-500/20 text-emerald-400">
        <CheckCircle2 size={16} />
      </div>
    );
  }
  if (type === 'error') {
    return (
      <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-xl bg-rose-500/20 text-rose-400">
        <AlertTriangle size={16} />
      </div>
    );
  }
  return (
    <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-xl bg-indigo-500/20 text-indigo-400">
      <Info size={16} />
    </div>
  );
}

// The notice in the top-right corner, above every dialog.
export function Toast({ toast, onClose }: { toast: ToastRecord; onClose: () => void }) {
  return (
    <div
      role="status"
      data-testid="toast"
      data-type={toast.type}
      className="fixed right-6 top-6 z-[100] flex w-max max-w-xs items-center gap-3 rounded-2xl border border-white/10 bg-slate-900/90 p-4 font-sans text-white shadow-2xl backdrop-blur-md"
    >
      <ToastIcon type={toast.type} />
      <div className="min-w-0 flex-1">
        <p data-testid="toast-title" className="text-[10px] font-bold uppercase tracking-widest text-white">
          {toast.title}
        </p>
        <p data-testid="toast-desc" className="mt-0.5 text-[8px] font-bold uppercase tracking-wider text-slate-400">
          {toast.desc}
        </p>
      </div>
      <button type="button" aria-label="Close" data-testid="toast-close" onClick={onClose} className="shrink-0 text-slate-400 hover:text-white">
        <X size={12} />
      </button>
    </div>
  );
}

import { AlertTriangle } from 'lucide-react';
import { CONFIRM_CANCEL, CONFIRM_PROCEED } from './rootTexts';

export interface ConfirmRecord {
  show: true;
  title: string;
  desc: string;
  onConfirm: () => void;
}

// A question over the whole window. Only its two buttons close it: the
// backdrop takes no clicks and no key is bound.
export function ConfirmDialog({ dialog, onCancel, onProceed }: { dialog: ConfirmRecord; onCancel: () => void; onProceed: () => void }) {
  return (
    <div className="fixed inset-0 z-[90] flex items-center justify-center bg-slate-900/40 p-4 font-sans backdrop-blur-[4px]">
      <div
        role="alertdialog"
        aria-modal="true"
        data-testid="confirm-dialog"
        className="w-full max-w-sm rounded-3xl border border-white bg-white/95 p-6 text-center shadow-2xl backdrop-blur-xl"
      >
        <AlertTriangle size={36} className="mx-auto mb-4 text-rose-500" />
        <h3 data-testid="confirm-title" className="mb-2 text-sm font-extrabold uppercase tracking-tight text-slate-800">
          {dialog.title}
        </h3>
        <p data-testid="confirm-desc" className="mb-6 text-[10px] font-bold uppercase leading-relaxed tracking-wider text-slate-500">
          {dialog.desc}
        </p>
        <div className="flex gap-3">
          <button
            type="button"
            onClick={onCancel}
            className="flex-1 rounded-xl border border-slate-200 bg-slate-100 py-3 text-[10px] font-bold uppercase tracking-widest text-slate-600 transition-all hover:bg-slate-200"
          >
            {CONFIRM_CANCEL}
          </button>
          <button
            type="button"
            onClick={onProceed}
            className="flex-1 rounded-xl bg-rose-500 py-3 text-[10px] font-bold uppercase tracking-widest text-white shadow-lg shadow-rose-100 transition-all hover:bg-rose-600"
          >
            {CONFIRM_PROCEED}
          </button>
        </div>
      </div>
    </div>
  );
}

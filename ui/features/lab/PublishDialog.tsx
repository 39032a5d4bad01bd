import { ChevronRight, Clock, Loader2, Upload, X } from 'lucide-react';
import type { LogicRow } from '../../data/localDatabase';
import {
  CLOSE_LABEL,
  DESCRIPTION_LABEL,
  DESCRIPTION_PLACEHOLDER,
  LOGIC_NAME_LABEL,
  OPTIONAL,
  PUBLISH_SUBTITLE,
  PUBLISH_TITLE,
  REVIEW_NOTE,
  SUBMIT_FOR_REVIEW,
  SUBMITTING,
} from './texts';

const LABEL = 'mb-2 block text-[9px] font-bold uppercase tracking-widest text-slate-400';

// Submits a local logic for the service's review. Only its own cross and a
// successful submission close it; the backdrop takes no clicks and no key
// is bound. Drawn above the layout, under the toast.
export function PublishDialog(props: {
  target: LogicRow;
  description: string;
  isPublishing: boolean;
  onDescription(text: string): void;
  onClose(): void;
  onSubmit(): void;
}) {
  return (
    <div className="fixed inset-0 z-[90] flex items-center justify-center bg-slate-900/50 p-4 font-sans backdrop-blur-[4px]">
      <div role="dialog" aria-modal="true" data-testid="publish-dialog" className="w-full max-w-sm rounded-3xl border border-white/60 bg-white p-6 shadow-2xl">
        <div className="mb-6 flex items-start justify-between gap-4">
          <div>
            <h3 className="flex items-center gap-2 text-sm font-extrabold uppercase tracking-tight text-slate-800">
              <Upload size={16} className="text-indigo-600" />
              {PUBLISH_TITLE}
            </h3>
            <p className="mt-1 text-[9px] font-bold uppercase tracking-widest text-slate-400">{PUBLISH_SUBTITLE}</p>
          </div>
          <button type="button" aria-label={CLOSE_LABEL} data-testid="publish-close" onClick={props.onClose} className="text-slate-400 hover:text-slate-600">
            <X size={16} />
          </button>
        </div>

        <label className={LABEL} htmlFor="publish-name">
          {LOGIC_NAME_LABEL}
        </label>
        <input
          id="publish-name"
          data-testid="publish-name"
          readOnly
          value={props.target.name}
          className="mb-4 w-full rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 text-xs font-bold text-slate-700 outline-none"
        />

        <label className={LABEL} htmlFor="publish-description">
          {DESCRIPTION_LABEL}
          <span className="text-slate-300">{OPTIONAL}</span>
        </label>
        <textarea
          id="publish-description"
          data-testid="publish-description"
          rows={3}
          value={props.description}
          placeholder={DESCRIPTION_PLACEHOLDER}
          onChange={(event) => props.onDescription(event.target.value)}
          className="mb-4 w-full resize-none rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 text-xs font-medium text-slate-800 outline-none transition-all duration-150 focus:border-indigo-500 focus:bg-white"
        />

        <p className="mb-6 flex items-start gap-2 rounded-xl border border-amber-100 bg-amber-50 p-3 text-[9px] font-bold uppercase tracking-wider text-amber-700">
          <Clock size={12} className="mt-px shrink-0" />
          {REVIEW_NOTE}
        </p>

        <button
          type="button"
          data-testid="publish-submit"
          disabled={props.isPublishing}
          onClick={props.onSubmit}
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-gradient-to-tr from-indigo-600 to-violet-600 py-3 text-[10px] font-bold uppercase tracking-widest text-white shadow-lg shadow-indigo-200 transition-all duration-150 hover:from-indigo-500 hover:to-violet-500 disabled:cursor-not-allowed disabled:bg-none disabled:bg-slate-200 disabled:text-slate-400 disabled:shadow-none"
        >
          {props.isPublishing ? <Loader2 size={14} className="animate-spin" /> : <ChevronRight size={14} />}
          {props.isPublishing ? SUBMITTING : SUBMIT_FOR_REVIEW}
        </button>
      </div>
    </div>
  );
}

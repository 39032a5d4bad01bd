import { AlertTriangle, CheckCircle2, Download, FileText, Plus, Terminal, Trash2, UploadCloud, X } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import type { TriggerConfirm, TriggerToast } from '../../components/overlays';
import { PrimaryButton, SecondaryButton } from '../../components/Button';
import { Card } from '../../components/Card';
import { LocalDatabase, type ProjectRow } from '../../data/localDatabase';
import type { Wallet } from '../../data/records';
import { exportToDesktop } from '../../host/bridge';
import { SUPPORT_PHONE } from '../../host/settings';
import { purgeUnit } from './purgeUnit';
import { stageFiles, unstageFile, withoutRecorded } from './rules';
import { runExtraction, type RunStatus } from './runExtraction';
import {
  ACTIVE_SESSION,
  CREATE_UNIT_BUTTON,
  DELETE_UNIT,
  DROP_ZONE_HINT,
  DROP_ZONE_TITLE,
  EXPORT_BUTTON,
  PDF_TYPE,
  RUN_BUTTON,
  RUN_BUTTON_BUSY,
  STANDBY_HEADING,
  STANDBY_HINT,
  STATUS_ERROR,
  STATUS_PROCESSING,
  STATUS_SUCCESS,
  SUPPORT_DESK,
  WALLET_EXHAUSTED,
} from './texts';

export interface ExtractionDeckProps {
  activeProject: ProjectRow | null;
  onSelectProject: (project: ProjectRow | null) => void;
  loadProjects: () => Promise<void>;
  onCreateProjectTrigger: () => void;
  wallet: Wallet;
  token: string;
  triggerConfirm: TriggerConfirm;
  triggerToast: TriggerToast;
}

// While the deck is shown, a file dropped anywhere on the page is the page's:
// the web view never opens it in place of the interface.
function usePageDropGuard() {
  useEffect(() => {
    const refuse = (event: Event) => event.preventDefault();
    window.addEventListener('dragover', refuse);
    window.addEventListener('drop', refuse);
    return () => {
      window.removeEventListener('dragover', refuse);
      window.removeEventListener('drop', refuse);
    };
  }, []);
}

function StandbyCard({ onCreateProjectTrigger }: { onCreateProjectTrigger: () => void }) {
  return (
    <div className="flex h-full items-center justify-center">
      <Card data-testid="standby-card" className="flex max-w-md flex-col items-center gap-4 p-10 text-center">
        <div className="rounded-2xl border border-slate-100 bg-white p-5 text-slate-400 shadow-sm">
          <Terminal size={48} />
        </div>
        <h2 className="text-xl font-extrabold uppercase tracking-tight text-slate-800">{STANDBY_HEADING}</h2>
        <p className="text-[10px] font-bold uppercase leading-relaxed tracking-wider text-slate-500">{STANDBY_HINT}</p>
        <PrimaryButton data-testid="create-unit-button" onClick={onCreateProjectTrigger} className="mt-2 px-6 py-3">
          <Plus size={14} />
          {CREATE_UNIT_BUTTON}
        </PrimaryButton>
      </Card>
    </div>
  );
}

// The status line under the list while a run goes on and after it ends.
const STATUS_LINES: Partial<Record<RunStatus, { icon: typeof Terminal; text: string; className: string }>> = {
  processing: { icon: Terminal, text: STATUS_PROCESSING, className: 'animate-pulse text-indigo-600' },
  success: { icon: CheckCircle2, text: STATUS_SUCCESS, className: 'text-emerald-600' },
  error: { icon: AlertTriangle, text: STATUS_ERROR, className: 'text-rose-600' },
};

function RunStatusLine({ status }: { status: RunStatus }) {
  if (status === 'low_balance') {
    return (
      <div data-testid="low-balance-panel" className="flex items-center gap-3 rounded-2xl border border-red-100 bg-red-50 px-4 py-3 text-red-600">
        <AlertTriangle size={18} />
        <div>
          <p className="text-[10px] font-bold uppercase tracking-widest">{WALLET_EXHAUSTED}</p>
          <p className="text-[9px] font-bold uppercase tracking-wider text-red-500">
            {SUPPORT_DESK}
            {SUPPORT_PHONE}
          </p>
        </div>
      </div>
    );
  }
  const line = STATUS_LINES[status];
  if (!line) return null;
  const Icon = line.icon;
  return (
    <p data-testid="run-status" data-status={status} className={`flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest ${line.className}`}>
      <Icon size={14} />
      {line.text}
    </p>
  );
}

// The workplace of the selected unit: stages PDFs, runs the extraction,
// exports the workbook and purges the unit. Its staged files and status live
// as long as the tab is shown, across changes of the selected unit.
export function ExtractionDeck(props: ExtractionDeckProps) {
  const { activeProject } = props;
  const [stagedFiles, setStagedFiles] = useState<File[]>([]);
  const [runStatus, setRunStatus] = useState<RunStatus>('idle');
  const pdfInput = useRef<HTMLInputElement>(null);
  const store = LocalDatabase();
  usePageDropGuard();

  if (!activeProject) return <StandbyCard onCreateProjectTrigger={props.onCreateProjectTrigger} />;

  // The list is copied at once: a FileList is live, and the input is
  // emptied right after its change.
  const stage = (files: FileList | null) => {
    const given = Array.from(files ?? []);
    setStagedFiles((staged) => stageFiles(staged, given));
  };

  const onDragOver = (event: DragEvent) => event.preventDefault();
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    stage(event.dataTransfer.files);
  };

  const start = () =>
    void runExtraction(
      { unit: activeProject, files: stagedFiles, balance: props.wallet.balance, token: props.token },
      {
        setRunStatus,
        unstageRecorded: (file) => setStagedFiles((staged) => withoutRecorded(staged, file)),
        clearStaged: () => setStagedFiles([]),
        triggerToast: props.triggerToast,
      },
      store,
    );

  const purge = () =>
    purgeUnit(activeProject, {
      store,
      loadProjects: props.loadProjects,
      onSelectProject: props.onSelectProject,
      triggerConfirm: props.triggerConfirm,
      triggerToast: props.triggerToast,
    });

  // Not awaited and not looked at: a failure reaches only the console.
  const exportReport = () => {
    void exportToDesktop(activeProject.project_name);
  };

  const processing = runStatus === 'processing';
  const runDisabled = processing || stagedFiles.length === 0;

  return (
    <div data-testid="extraction-deck" className="mx-auto flex w-full max-w-4xl flex-col gap-6">
      <input
        ref={pdfInput}
        data-testid="pdf-input"
        type="file"
        accept={PDF_TYPE}
        multiple
        hidden
        onChange={(event) => {
          stage(event.target.files);
          // The same file chosen again must still count as a change.
          event.target.value = '';
        }}
      />

      <div className="flex items-end justify-between gap-4">
        <div className="min-w-0">
          <p className="flex items-center gap-2 text-[9px] font-bold uppercase tracking-widest text-emerald-600">
            <span className="h-2 w-2 animate-pulse rounded-full bg-emerald-500" />
            {ACTIVE_SESSION}
          </p>
          <h2 data-testid="unit-title" className="truncate text-2xl font-extrabold tracking-tight text-slate-800 uppercase">
            {activeProject.project_name}
          </h2>
        </div>
        <button
          type="button"
          data-testid="delete-unit"
          onClick={purge}
          className="inline-flex shrink-0 items-center gap-2 rounded-xl border border-slate-200 bg-slate-50 px-4 py-2 text-[10px] font-bold uppercase tracking-widest text-slate-600 transition-all hover:border-rose-100 hover:bg-rose-50 hover:text-rose-600"
        >
          <Trash2 size={14} />
          {DELETE_UNIT}
        </button>
      </div>

      <Card className="flex flex-col gap-5 p-6">
        <div
          role="button"
          tabIndex={0}
          data-testid="drop-zone"
          onDragOver={onDragOver}
          onDrop={onDrop}
          onClick={() => pdfInput.current?.click()}
          onKeyDown={(event) => {
            if (event.key === 'Enter' || event.key === ' ') {
              event.preventDefault();
              pdfInput.current?.click();
            }
          }}
          className="flex cursor-pointer flex-col items-center gap-2 rounded-2xl border-2 border-dashed border-indigo-200 bg-indigo-50/40 px-6 py-10 text-center transition-all hover:border-indigo-400 hover:bg-indigo-50"
        >
          <UploadCloud size={36} className="text-indigo-500" />
          <p className="text-sm font-extrabold uppercase tracking-tight text-slate-800">{DROP_ZONE_TITLE}</p>
          <p className="text-[10px] font-bold uppercase tracking-wider text-slate-400">{DROP_ZONE_HINT}</p>
        </div>

        <ul data-testid="staged-list" className="custom-scrollbar max-h-[30vh] space-y-2 overflow-y-auto">
          {stagedFiles.map((file, position) => (
            <li
              // Entries are told apart by position: the same file may stand twice.
              key={position}
              data-testid="staged-file"
              className="flex items-center gap-3 rounded-2xl border border-slate-100 bg-white px-3 py-2"
            >
              <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-lg bg-slate-100 text-[10px] font-bold text-slate-500">
                {position + 1}
              </span>
              <FileText size={14} className="shrink-0 text-indigo-500" />
              <span data-testid="staged-name" className="max-w-[280px] truncate text-[11px] font-bold uppercase tracking-wider text-slate-700">
                {file.name}
              </span>
              <button
                type="button"
                aria-label={`Remove ${file.name}`}
                data-testid="unstage"
                onClick={() => setStagedFiles((staged) => unstageFile(staged, position))}
                className="ml-auto rounded-lg p-1 text-slate-400 transition-all hover:bg-rose-50 hover:text-rose-600"
              >
                <X size={14} />
              </button>
            </li>
          ))}
        </ul>

        <div className="flex flex-col gap-4 border-t border-slate-100 pt-5">
          <RunStatusLine status={runStatus} />
          <div className="flex flex-wrap gap-3">
            <button
              type="button"
              data-testid="run-button"
              disabled={runDisabled}
              onClick={start}
              className={`inline-flex flex-1 items-center justify-center gap-2 rounded-xl px-6 py-3 text-xs font-bold uppercase tracking-wider transition-all ${
                runDisabled
                  ? 'cursor-not-allowed bg-slate-200 text-slate-400'
                  : 'bg-gradient-to-tr from-indigo-600 to-violet-600 text-white shadow-lg shadow-indigo-200 hover:from-indigo-500 hover:to-violet-500'
              }`}
            >
              <Terminal size={14} />
              {processing ? RUN_BUTTON_BUSY : RUN_BUTTON}
            </button>
            <SecondaryButton data-testid="export-button" onClick={exportReport} className="px-6 py-3">
              <Download size={14} />
              {EXPORT_BUTTON}
            </SecondaryButton>
          </div>
        </div>
      </Card>
    </div>
  );
}

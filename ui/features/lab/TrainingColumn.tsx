import { FileSpreadsheet, FileText, Loader2, Plus, Sparkles, Trash2 } from 'lucide-react';
import type { ChangeEvent } from 'react';
import type { TrainingSample } from './samples';
import {
  ADD_SAMPLE,
  LAB_SUBTITLE,
  LAB_TITLE,
  LOADED,
  NEW_UNIT,
  PDF_ACCEPT,
  REMOVE_SAMPLE_LABEL,
  REFERENCE_PDF_LABEL,
  RENAME,
  SPREADSHEET_ACCEPT,
  TARGET_SPREADSHEET_LABEL,
  TRAIN_NEW,
  TRAIN_UPDATE,
  TRAINING,
  UNIT_NAME_LABEL,
  UNIT_NAME_PLACEHOLDER,
} from './texts';

export type SampleFileKind = 'pdf' | 'excel';

export interface TrainingColumnProps {
  samples: readonly TrainingSample[];
  logicName: string;
  isTraining: boolean;
  hasSelection: boolean;
  onLogicName(name: string): void;
  onNewLogic(): void;
  onAddSample(): void;
  onRemoveSample(id: string): void;
  onChooseFile(id: string, kind: SampleFileKind, file: File | null): void;
  onRename(): void;
  onTrain(): void;
}

const LABEL = 'text-[9px] font-bold uppercase tracking-widest';

function LoadedBadge() {
  return (
    <span data-testid="loaded" className="rounded-full border border-emerald-100 bg-emerald-50 px-2 py-0.5 text-[8px] font-bold uppercase tracking-widest text-emerald-600">
      {LOADED}
    </span>
  );
}

// One half of a sample card: its label, the "Loaded" badge and the chooser.
// The offered types only filter the file dialog.
function FileHalf(props: {
  kind: SampleFileKind;
  label: string;
  accept: string;
  loaded: boolean;
  tone: string;
  icon: typeof FileText;
  onChoose(file: File | null): void;
}) {
  const Icon = props.icon;
  const onChange = (event: ChangeEvent<HTMLInputElement>) => props.onChoose(event.target.files?.[0] ?? null);
  return (
    <div data-testid={`sample-${props.kind}`} className="min-w-0 flex-1 space-y-3">
      <div className="flex min-h-7 items-center justify-between gap-2">
        <p className={`flex items-center gap-2 ${LABEL} ${props.tone}`}>
          <Icon size={14} />
          {props.label}
        </p>
        {props.loaded && <LoadedBadge />}
      </div>
      <input
        type="file"
        accept={props.accept}
        data-testid={`sample-${props.kind}-input`}
        onChange={onChange}
        className="block w-full cursor-pointer rounded-xl border border-slate-100 bg-slate-50 p-2 text-[10px] font-semibold text-slate-500 file:mr-3 file:cursor-pointer file:rounded-lg file:border-0 file:bg-white file:px-3 file:py-1.5 file:text-[9px] file:font-bold file:uppercase file:tracking-widest file:text-slate-600"
      />
    </div>
  );
}

function SampleCard(props: {
  sample: TrainingSample;
  position: number;
  removable: boolean;
  onRemove(): void;
  onChoose(kind: SampleFileKind, file: File | null): void;
}) {
  const { sample } = props;
  return (
    <li
      data-testid="sample"
      data-sample-id={sample.id}
      className="group relative ml-2 rounded-2xl border border-white bg-white/80 p-6 shadow-sm transition-all duration-150 hover:border-indigo-300"
    >
      <span className="absolute -left-2 top-6 flex h-7 w-7 items-center justify-center rounded-lg bg-indigo-600 text-xs font-bold text-white shadow-md">
        {props.position}
      </span>
      {props.removable && (
        <button
          type="button"
          aria-label={REMOVE_SAMPLE_LABEL}
          data-testid="remove-sample"
          onClick={props.onRemove}
          className="absolute -right-2 -top-2 flex h-7 w-7 items-center justify-center rounded-full border border-slate-100 bg-white text-slate-400 opacity-0 shadow-sm transition-all duration-150 hover:text-rose-500 group-hover:opacity-100 focus:opacity-100"
        >
          <Trash2 size={12} />
        </button>
      )}
      <div className="flex flex-col gap-6 pl-4 md:flex-row">
        <FileHalf
          kind="pdf"
          label={REFERENCE_PDF_LABEL}
          accept={PDF_ACCEPT}
          loaded={sample.pdf !== null}
          tone="text-indigo-600"
          icon={FileText}
          onChoose={(file) => props.onChoose('pdf', file)}
        />
        <FileHalf
          kind="excel"
          label={TARGET_SPREADSHEET_LABEL}
          accept={SPREADSHEET_ACCEPT}
          loaded={sample.excel !== null}
          tone="text-emerald-600"
          icon={FileSpreadsheet}
          onChoose={(file) => props.onChoose('excel', file)}
        />
      </div>
    </li>
  );
}

// The left column: header, the logic's name, the samples and the train
// button.
export function TrainingColumn(props: TrainingColumnProps) {
  const { samples, isTraining } = props;
  return (
    <section data-testid="training-column" className="flex min-w-0 flex-1 flex-col gap-6">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-2xl font-extrabold uppercase tracking-tight text-slate-800">{LAB_TITLE}</h2>
          <p className={`mt-1 ${LABEL} text-slate-400`}>{LAB_SUBTITLE}</p>
        </div>
        <div className="flex shrink-0 gap-2">
          <button
            type="button"
            data-testid="new-unit"
            onClick={props.onNewLogic}
            className={`flex items-center gap-1.5 rounded-lg bg-slate-100 px-3 py-2 ${LABEL} text-slate-600 transition-all duration-150 hover:bg-slate-200`}
          >
            <Plus size={12} />
            {NEW_UNIT}
          </button>
          <button
            type="button"
            data-testid="add-sample"
            onClick={props.onAddSample}
            className={`flex items-center gap-1.5 rounded-lg border border-slate-200 bg-white px-3 py-2 ${LABEL} text-slate-600 transition-all duration-150 hover:border-indigo-300`}
          >
            <Plus size={12} />
            {ADD_SAMPLE}
          </button>
        </div>
      </header>

      <div>
        <label htmlFor="lab-logic-name" className={`mb-2 block ${LABEL} text-slate-400`}>
          {UNIT_NAME_LABEL}
        </label>
        <div className="flex gap-2">
          <input
            id="lab-logic-name"
            data-testid="logic-name"
            type="text"
            value={props.logicName}
            placeholder={UNIT_NAME_PLACEHOLDER}
            onChange={(event) => props.onLogicName(event.target.value)}
            className="min-w-0 flex-1 rounded-xl border border-slate-200 bg-white/70 px-4 py-3 text-xs font-semibold text-slate-700 outline-none transition-all duration-150 focus:border-indigo-500 focus:bg-white"
          />
          {props.hasSelection && (
            <button
              type="button"
              data-testid="rename"
              onClick={props.onRename}
              className={`rounded-xl bg-slate-100 px-4 ${LABEL} text-slate-600 transition-all duration-150 hover:bg-slate-200`}
            >
              {RENAME}
            </button>
          )}
        </div>
      </div>

      <ul data-testid="samples" className="custom-scrollbar max-h-[45vh] space-y-4 overflow-y-auto py-1 pr-2">
        {samples.map((sample, index) => (
          <SampleCard
            key={sample.id}
            sample={sample}
            position={index + 1}
            removable={samples.length > 1}
            onRemove={() => props.onRemoveSample(sample.id)}
            onChoose={(kind, file) => props.onChooseFile(sample.id, kind, file)}
          />
        ))}
      </ul>

      <button
        type="button"
        data-testid="train"
        disabled={isTraining}
        onClick={props.onTrain}
        className={`flex w-full items-center justify-center gap-3 rounded-2xl py-4 text-xs font-bold uppercase tracking-wider transition-all duration-150 ${
          isTraining
            ? 'cursor-not-allowed border border-slate-200 bg-slate-100 text-slate-400'
            : 'bg-gradient-to-r from-indigo-600 to-violet-600 text-white shadow-lg shadow-indigo-200 hover:from-indigo-500 hover:to-violet-500'
        }`}
      >
        {isTraining ? <Loader2 size={16} className="animate-spin text-indigo-500" /> : <Sparkles size={16} />}
        {isTraining ? TRAINING : props.hasSelection ? TRAIN_UPDATE : TRAIN_NEW}
      </button>
    </section>
  );
}

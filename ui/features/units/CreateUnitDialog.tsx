import { ChevronDown, X } from 'lucide-react';
import { DialogFrame } from '../../components/DialogFrame';
import { PrimaryButton } from '../../components/Button';
import type { LogicRow } from '../../data/localDatabase';
import {
  CLOSE_LABEL,
  CREATE_BUTTON,
  CREATING_BUTTON,
  DEFAULT_ALGORITHM,
  DIALOG_TITLE,
  LOGIC_LABEL,
  NAME_LABEL,
  NAME_PLACEHOLDER,
} from './texts';

export interface CreateUnitDialogProps {
  schemas: LogicRow[];
  newProjectName: string;
  newProjectSchemaId: string;
  isCreating: boolean;
  onNameChange: (name: string) => void;
  onSchemaChange: (id: string) => void;
  onClose: () => void;
  onCreate: () => void;
}

const LABEL = 'mb-2 block text-[9px] font-bold uppercase tracking-widest text-slate-400';

// The dialog's fields are the root's; it only draws them and reports edits.
export function CreateUnitDialog(props: CreateUnitDialogProps) {
  const blank = props.newProjectName.trim() === '';
  return (
    <DialogFrame testId="create-unit-dialog" className="max-w-sm">
      <div className="mb-6 flex items-center justify-between">
        <h3 className="text-sm font-extrabold uppercase tracking-tight text-slate-800">{DIALOG_TITLE}</h3>
        <button type="button" aria-label={CLOSE_LABEL} data-testid="create-unit-close" onClick={props.onClose} className="text-slate-400 transition-all hover:text-slate-600">
          <X size={16} />
        </button>
      </div>
      <label className={LABEL} htmlFor="unit-name">
        {NAME_LABEL}
      </label>
      <input
        id="unit-name"
        data-testid="unit-name"
        type="text"
        value={props.newProjectName}
        placeholder={NAME_PLACEHOLDER}
        onChange={(event) => props.onNameChange(event.target.value)}
        className="mb-5 w-full rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 text-xs font-semibold text-slate-800 outline-none transition-all focus:border-indigo-500 focus:bg-white"
      />
      <label className={LABEL} htmlFor="unit-logic">
        {LOGIC_LABEL}
      </label>
      <div className="relative mb-6">
        <select
          id="unit-logic"
          data-testid="unit-logic"
          value={props.newProjectSchemaId}
          onChange={(event) => props.onSchemaChange(event.target.value)}
          className="w-full appearance-none rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 pr-10 text-[9px] font-bold uppercase tracking-wider text-slate-600 outline-none transition-all focus:border-indigo-500 focus:bg-white"
        >
          <option value="">{DEFAULT_ALGORITHM}</option>
          {props.schemas.map((logic) => (
            <option key={logic.id} value={String(logic.id)}>
              {logic.name}
            </option>
          ))}
        </select>
        <ChevronDown size={14} className="pointer-events-none absolute right-4 top-1/2 -translate-y-1/2 text-slate-400" />
      </div>
      <PrimaryButton data-testid="create-unit-submit" disabled={props.isCreating || blank} onClick={props.onCreate} className="w-full py-3.5 text-[10px] tracking-widest">
        {props.isCreating ? CREATING_BUTTON : CREATE_BUTTON}
      </PrimaryButton>
    </DialogFrame>
  );
}

import { CheckCircle2, FlaskConical, Store, Trash2, Upload } from 'lucide-react';
import type { ReactNode } from 'react';
import type { LogicRow } from '../../data/localDatabase';
import { localShortDate } from './logicDate';
import { MarketplaceList } from './MarketplaceList';
import type { Marketplace } from './useMarketplace';
import {
  DELETE_LOGIC_LABEL,
  NO_UNITS_TRAINED,
  PUBLISH_TOOLTIP,
  SUBMITTED_TOOLTIP,
  TAB_MARKETPLACE,
  TAB_MY_LOGIC,
  TRAINED_UNITS_AFTER,
  TRAINED_UNITS_BEFORE,
  UPLOAD_TO_BEGIN,
} from './texts';

export type PanelTab = 'local' | 'marketplace';

export interface LogicPanelProps {
  panelTab: PanelTab;
  onPanelTab(tab: PanelTab): void;
  logics: readonly LogicRow[];
  selectedLogicId: number | null;
  submittedIds: ReadonlySet<number>;
  onSelect(logic: LogicRow): void;
  onDelete(id: number): void;
  onPublish(logic: LogicRow): void;
  market: Marketplace;
}

function PanelTabButton({ tab, current, label, icon: Icon, onPanelTab }: { tab: PanelTab; current: PanelTab; label: string; icon: typeof Store; onPanelTab(tab: PanelTab): void }) {
  const active = tab === current;
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      data-testid={`panel-tab-${tab}`}
      onClick={() => onPanelTab(tab)}
      className={`flex flex-1 items-center justify-center gap-2 rounded-xl py-2.5 text-[9px] font-bold uppercase tracking-widest transition-all duration-150 ${
        active ? 'bg-indigo-600 text-white shadow-md shadow-indigo-200' : 'text-slate-500 hover:bg-slate-50 hover:text-indigo-600'
      }`}
    >
      <Icon size={12} />
      {label}
    </button>
  );
}

// An icon button of a logic row; pressing it never selects the row.
function RowAction(props: { testId: string; label: string; tooltip?: string; hover: string; onPress(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={props.tooltip}
      aria-label={props.label}
      data-testid={props.testId}
      onClick={(event) => {
        event.stopPropagation();
        props.onPress();
      }}
      className={`p-1 text-slate-300 ${props.hover}`}
    >
      {props.children}
    </button>
  );
}

function LogicEntry({ logic, selected, submitted, onSelect, onDelete, onPublish }: {
  logic: LogicRow;
  selected: boolean;
  submitted: boolean;
  onSelect(): void;
  onDelete(): void;
  onPublish(): void;
}) {
  return (
    <li
      data-testid="lab-logic"
      data-logic-id={logic.id}
      aria-selected={selected}
      onClick={onSelect}
      className={`group relative cursor-pointer rounded-2xl border p-4 transition-all duration-150 ${
        selected
          ? 'border-indigo-200 bg-white text-indigo-600 shadow-md ring-2 ring-indigo-50'
          : 'border-transparent bg-white/50 text-slate-700 hover:border-slate-200 hover:bg-white'
      }`}
    >
      <p data-testid="lab-logic-name" className="truncate pr-12 text-xs font-bold uppercase tracking-wider">
        {logic.name}
      </p>
      <p data-testid="lab-logic-date" className="mt-1 text-[8px] font-bold uppercase tracking-widest text-slate-400">
        {localShortDate(logic.created_at)}
      </p>
      <div className="absolute right-3 top-3 flex gap-1 opacity-0 transition-all duration-150 group-hover:opacity-100 focus-within:opacity-100">
        {submitted ? (
          <span data-testid="submitted-mark" title={SUBMITTED_TOOLTIP} className="p-1 text-emerald-500">
            <CheckCircle2 size={12} />
          </span>
        ) : (
          <RowAction testId="publish-logic" label={PUBLISH_TOOLTIP} tooltip={PUBLISH_TOOLTIP} hover="hover:text-indigo-500" onPress={onPublish}>
            <Upload size={12} />
          </RowAction>
        )}
        <RowAction testId="delete-logic" label={DELETE_LOGIC_LABEL} hover="hover:text-rose-500" onPress={onDelete}>
          <Trash2 size={12} />
        </RowAction>
      </div>
    </li>
  );
}

// The right column: the local logics, or the marketplace.
export function LogicPanel(props: LogicPanelProps) {
  const { panelTab, logics } = props;
  return (
    <aside
      data-testid="logic-panel"
      className="flex w-80 shrink-0 flex-col overflow-hidden rounded-3xl border border-white/60 bg-white/60 shadow-sm backdrop-blur-md"
    >
      <div role="tablist" className="flex gap-2 border-b border-slate-100 p-3">
        <PanelTabButton tab="local" current={panelTab} label={TAB_MY_LOGIC} icon={FlaskConical} onPanelTab={props.onPanelTab} />
        <PanelTabButton tab="marketplace" current={panelTab} label={TAB_MARKETPLACE} icon={Store} onPanelTab={props.onPanelTab} />
      </div>
      <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto p-4">
        {panelTab === 'local' ? (
          <>
            <p data-testid="logic-count" className="mb-4 text-[9px] font-bold uppercase tracking-widest text-slate-400">
              {TRAINED_UNITS_BEFORE}
              {logics.length}
              {TRAINED_UNITS_AFTER}
            </p>
            {logics.length === 0 && (
              <p data-testid="no-logics" className="py-8 text-center text-[10px] font-bold uppercase leading-loose tracking-widest text-slate-300">
                {NO_UNITS_TRAINED}
                <br />
                {UPLOAD_TO_BEGIN}
              </p>
            )}
            <ul data-testid="lab-logic-list" className="space-y-3">
              {logics.map((logic) => (
                <LogicEntry
                  key={logic.id}
                  logic={logic}
                  selected={logic.id === props.selectedLogicId}
                  submitted={props.submittedIds.has(logic.id)}
                  onSelect={() => props.onSelect(logic)}
                  onDelete={() => props.onDelete(logic.id)}
                  onPublish={() => props.onPublish(logic)}
                />
              ))}
            </ul>
          </>
        ) : (
          <MarketplaceList market={props.market} />
        )}
      </div>
    </aside>
  );
}

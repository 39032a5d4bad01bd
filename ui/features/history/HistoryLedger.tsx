import { CircleAlert, CircleCheck, Clock, FileBraces, FileText, Trash2 } from 'lucide-react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { ReactNode, RefObject } from 'react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { LocalDatabase, type HistoryRow } from '../../data/localDatabase';
import { openFile } from '../../host/bridge';
import { ledgerCost, ledgerUnitName, localTimeText } from './ledgerRow';
import {
  CLEAR_LEDGER,
  CLEAR_QUESTION,
  COMPLETED,
  EMPTY,
  EXTRACTED_DATA,
  OPEN_FAILED_PREFIX,
  ORIGINAL_PDF,
  REFRESH_LOGS,
  STREAM_AUDIT,
  SUBTITLE,
  TITLE,
  UNITS_SUFFIX,
} from './texts';

// The host fails with a bare text; anything else is shown as it prints.
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function openStoredFile(path: string) {
  try {
    await openFile(path);
  } catch (error) {
    window.alert(`${OPEN_FAILED_PREFIX}${errorText(error)}`);
  }
}

function OpenButton({ label, icon, path, testId }: { label: string; icon: ReactNode; path: string; testId: string }) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={() => void openStoredFile(path)}
      className="inline-flex items-center gap-1 rounded-lg border border-slate-200 bg-slate-50 px-2 py-1 text-[8px] font-bold uppercase tracking-wider text-slate-500 transition-all hover:border-indigo-100 hover:bg-indigo-50 hover:text-indigo-600"
    >
      {icon}
      {label}
    </button>
  );
}

function LedgerEntry({ row }: { row: HistoryRow }) {
  const completed = row.status === COMPLETED;
  return (
    <div data-testid="ledger-row" className="flex items-center justify-between gap-4 rounded-2xl border border-slate-100 bg-white/80 p-4 transition-all hover:border-indigo-200">
      <div className="flex min-w-0 items-center gap-4">
        <div
          data-testid="ledger-status"
          data-status={completed ? 'completed' : 'other'}
          className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border ${
            completed ? 'border-emerald-100 bg-emerald-50 text-emerald-500' : 'border-rose-100 bg-rose-50 text-rose-500'
          }`}
        >
          {completed ? <CircleCheck size={18} /> : <CircleAlert size={18} />}
        </div>
        <div className="min-w-0">
          <p data-testid="ledger-filename" className="truncate text-xs font-bold uppercase tracking-wider text-slate-800">
            {row.filename}
          </p>
          <p className="mt-0.5 flex items-center gap-2 text-[9px] font-bold uppercase tracking-wider">
            <span data-testid="ledger-unit" className="truncate text-slate-400">
              {ledgerUnitName(row.project_name)}
            </span>
            <span className="h-1 w-1 shrink-0 rounded-full bg-slate-300" />
            <span data-testid="ledger-time" className="shrink-0 text-slate-300">
              {localTimeText(row.created_at)}
            </span>
          </p>
          {(row.file_save_path || row.result_save_path) && (
            <div className="mt-2 flex gap-2">
              {row.file_save_path && <OpenButton testId="open-pdf" label={ORIGINAL_PDF} icon={<FileText size={10} />} path={row.file_save_path} />}
              {row.result_save_path && <OpenButton testId="open-data" label={EXTRACTED_DATA} icon={<FileBraces size={10} />} path={row.result_save_path} />}
            </div>
          )}
        </div>
      </div>
      <div className="shrink-0 text-right">
        <p data-testid="ledger-cost" className="text-sm font-extrabold tracking-tight text-indigo-600">
          {ledgerCost(row.units_consumed)}
        </p>
        <p data-testid="ledger-units" className="text-[8px] font-bold uppercase tracking-widest text-slate-400">
          {row.units_consumed}
          {UNITS_SUFFIX}
        </p>
      </div>
    </div>
  );
}

// The body's inner spacing above the list, and the space between two cards.
const LIST_TOP = 24;
const ROW_GAP = 12;
// A card's height before it is measured: taller when it holds open buttons.
const estimatedHeight = (row: HistoryRow) => (row.file_save_path || row.result_save_path ? 102 : 74);

// Every row is listed, but only the cards in and near the view are in the
// document; the rest stand in by their height. Thousands of cards drawn at
// once held the page for seconds on every visit.
function LedgerList({ rows, scrollRef }: { rows: HistoryRow[]; scrollRef: RefObject<HTMLDivElement | null> }) {
  const list = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => estimatedHeight(rows[i]),
    getItemKey: (i) => rows[i].id,
    gap: ROW_GAP,
    scrollMargin: LIST_TOP,
    overscan: 6,
  });
  return (
    <ul className="relative" style={{ height: list.getTotalSize() }}>
      {/* The card's own transition stays off the position, so a card does
          not slide when the cards above it are measured. */}
      {list.getVirtualItems().map((item) => (
        <li
          key={item.key}
          ref={list.measureElement}
          data-index={item.index}
          className="absolute left-0 top-0 w-full"
          style={{ transform: `translateY(${item.start - LIST_TOP}px)` }}
        >
          <LedgerEntry row={rows[item.index]} />
        </li>
      ))}
    </ul>
  );
}

// Every ingestion of every unit, newest first. A failing load or clear is
// not caught here: it reaches the console, and the list stays as it was.
export function HistoryLedger() {
  const [rows, setRows] = useState<HistoryRow[]>([]);
  const shown = useRef(true);
  const body = useRef<HTMLDivElement>(null);

  const loadHistory = useCallback(async () => {
    const history = await LocalDatabase().getHistory();
    if (shown.current) setRows(history);
  }, []);

  const clearLedger = useCallback(async () => {
    if (!window.confirm(CLEAR_QUESTION)) return;
    await LocalDatabase().clearHistory();
    await loadHistory();
  }, [loadHistory]);

  useEffect(() => {
    shown.current = true;
    void loadHistory();
    return () => {
      shown.current = false;
    };
  }, [loadHistory]);

  return (
    <div data-testid="view-history" className="mx-auto flex h-full max-w-5xl flex-col">
      <div className="mb-6 flex items-end justify-between gap-4">
        <div>
          <h2 className="text-2xl font-extrabold uppercase tracking-tight text-slate-800">{TITLE}</h2>
          <p className="mt-1 text-[10px] font-bold uppercase tracking-widest text-slate-400">{SUBTITLE}</p>
        </div>
        {rows.length > 0 && (
          <button
            type="button"
            data-testid="clear-ledger"
            onClick={() => void clearLedger()}
            className="flex items-center gap-2 rounded-xl border border-rose-100 bg-rose-50 px-4 py-2.5 text-[10px] font-bold uppercase tracking-widest text-rose-600 transition-all hover:bg-rose-500 hover:text-white"
          >
            <Trash2 size={14} />
            {CLEAR_LEDGER}
          </button>
        )}
      </div>
      <section className="flex max-h-[68vh] min-h-0 flex-col overflow-hidden rounded-3xl border border-white bg-white/60 shadow-lg shadow-slate-100 backdrop-blur-md">
        <div className="flex items-center justify-between border-b border-slate-100 bg-slate-50/50 px-6 py-4">
          <p className="text-[10px] font-bold uppercase tracking-widest text-slate-500">{STREAM_AUDIT}</p>
          <button type="button" data-testid="refresh-logs" onClick={() => void loadHistory()} className="text-[9px] font-bold uppercase tracking-widest text-indigo-600 transition-all hover:text-indigo-800">
            {REFRESH_LOGS}
          </button>
        </div>
        <div ref={body} data-testid="ledger-body" className="custom-scrollbar min-h-0 flex-1 overflow-y-auto p-6">
          {rows.length === 0 ? (
            <div data-testid="ledger-empty" className="flex flex-col items-center justify-center gap-3 py-20 text-center">
              <Clock size={36} className="text-slate-200" />
              <p className="text-[10px] font-bold uppercase tracking-widest text-slate-400">{EMPTY}</p>
            </div>
          ) : (
            <LedgerList rows={rows} scrollRef={body} />
          )}
        </div>
      </section>
    </div>
  );
}

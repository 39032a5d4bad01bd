import { ArrowRight, CreditCard, FlaskConical, History, Settings, Sparkles, SquareTerminal, type LucideIcon } from 'lucide-react';
import { SecondaryButton } from '../../components/Button';
import { Card } from '../../components/Card';
import type { TabId } from '../../components/overlays';
import { accountName, rupees } from '../../data/accountText';
import type { UserRecord, Wallet } from '../../data/records';
import { pageRateLine } from './pageRate';
import {
  ACTIVE_UNITS,
  ALL_NODES_ACTIVE,
  CREDITS_LABEL,
  ENGINE_SECURED,
  INGESTIONS,
  INTRO,
  LAUNCHPAD_HEADING,
  LAUNCHPAD_ITEMS,
  LOGIC_MODELS,
  MANAGE_WALLET,
  OPEN_LINE,
  OPEN_SIGN,
  OPERATOR,
  TELEMETRY_LABEL,
  WELCOME,
} from './texts';
import { useHomeCounts } from './useHomeCounts';

const LAUNCHPAD_LOOK: Record<string, { icon: LucideIcon; tile: string }> = {
  staging: { icon: SquareTerminal, tile: 'border-indigo-100 bg-indigo-50 text-indigo-600' },
  lab: { icon: FlaskConical, tile: 'border-emerald-100 bg-emerald-50 text-emerald-600' },
  history: { icon: History, tile: 'border-amber-100 bg-amber-50 text-amber-600' },
  settings: { icon: Settings, tile: 'border-slate-200 bg-slate-100 text-slate-600' },
};

const SMALL_LABEL = 'text-[9px] font-bold uppercase tracking-widest text-slate-400';

function CountTile({ testId, count, label, look }: { testId: string; count: number; label: string; look: string }) {
  return (
    <div className={`rounded-2xl border p-4 ${look}`}>
      <p data-testid={testId} className="text-2xl font-extrabold tracking-tight">
        {count}
      </p>
      <p className="mt-1 text-[8px] font-bold uppercase tracking-widest text-slate-500">{label}</p>
    </div>
  );
}

export function HomeDashboard({ user, wallet, onTabChange }: { user: UserRecord | null; wallet: Wallet; onTabChange: (tab: TabId) => void }) {
  const { unitCount, logicCount, ingestionCount } = useHomeCounts();
  return (
    <div data-testid="view-home" className="mx-auto max-w-4xl space-y-8">
      <Card className="flex items-center justify-between gap-6 p-8">
        <div className="min-w-0">
          <p className="mb-2 flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest text-indigo-600">
            <span>{OPEN_SIGN}</span>
            {OPEN_LINE}
          </p>
          <h2 data-testid="welcome" className="mb-2 text-3xl font-extrabold uppercase tracking-tight text-slate-800">
            {WELCOME}
            {accountName(user) || OPERATOR}
          </h2>
          <p className="max-w-lg text-xs leading-relaxed text-slate-500">{INTRO}</p>
        </div>
        <div className="flex shrink-0 animate-pulse items-center gap-2 rounded-2xl border border-indigo-100 bg-gradient-to-tr from-indigo-50 to-violet-200/40 px-4 py-3">
          <Sparkles size={16} className="text-indigo-600" />
          <span className="text-[9px] font-bold uppercase tracking-widest text-indigo-700">{ENGINE_SECURED}</span>
        </div>
      </Card>

      <div className="grid grid-cols-1 gap-6 md:grid-cols-3">
        <Card className="flex min-h-[180px] flex-col justify-between p-6">
          <div>
            <p className={SMALL_LABEL}>{CREDITS_LABEL}</p>
            <p data-testid="home-balance" className="mt-3 text-4xl font-extrabold tracking-tight text-indigo-600">
              {rupees(wallet.balance)}
            </p>
          </div>
          <SecondaryButton onClick={() => onTabChange('settings')} className="mt-4 w-full py-3 text-[10px] tracking-widest">
            <CreditCard size={14} />
            {MANAGE_WALLET}
          </SecondaryButton>
        </Card>
        <Card className="flex min-h-[180px] flex-col justify-between p-6 md:col-span-2">
          <p className={SMALL_LABEL}>{TELEMETRY_LABEL}</p>
          <div className="mt-4 grid grid-cols-3 gap-4">
            <CountTile testId="count-units" count={unitCount} label={ACTIVE_UNITS} look="border-indigo-100 bg-indigo-50 text-indigo-600" />
            <CountTile testId="count-logics" count={logicCount} label={LOGIC_MODELS} look="border-emerald-100 bg-emerald-50 text-emerald-600" />
            <CountTile testId="count-ingestions" count={ingestionCount} label={INGESTIONS} look="border-amber-100 bg-amber-50 text-amber-600" />
          </div>
          <div className="mt-4 flex items-center justify-between border-t border-slate-100 pt-4 text-[9px] font-bold uppercase tracking-widest text-slate-400">
            <span data-testid="page-rate">{pageRateLine(user)}</span>
            <span>{ALL_NODES_ACTIVE}</span>
          </div>
        </Card>
      </div>

      <div>
        <p className="mb-4 text-[10px] font-bold uppercase tracking-widest text-slate-400">{LAUNCHPAD_HEADING}</p>
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          {LAUNCHPAD_ITEMS.map((item) => {
            const look = LAUNCHPAD_LOOK[item.tab];
            const Icon = look.icon;
            return (
              <button
                key={item.tab}
                type="button"
                data-testid={`launch-${item.tab}`}
                onClick={() => onTabChange(item.tab)}
                className="group flex items-center justify-between gap-4 rounded-2xl border border-slate-100 bg-white/80 p-5 text-left transition-all hover:bg-white"
              >
                <div className="flex min-w-0 items-center gap-4">
                  <div className={`flex h-11 w-11 shrink-0 items-center justify-center rounded-xl border ${look.tile}`}>
                    <Icon size={20} />
                  </div>
                  <div className="min-w-0">
                    <p className="text-xs font-bold uppercase tracking-wider text-slate-800">{item.label}</p>
                    <p className="max-w-[260px] truncate text-[9px] font-bold uppercase tracking-wider text-slate-400">{item.desc}</p>
                  </div>
                </div>
                <ArrowRight size={16} className="shrink-0 text-slate-300 transition-all group-hover:translate-x-1 group-hover:text-indigo-600" />
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}

import { FlaskConical, FolderOpen, History, House, Plus, Settings, SquareTerminal, type LucideIcon } from 'lucide-react';
import type { ProjectRow } from '../data/localDatabase';
import type { UserRecord } from '../data/records';
import {
  BRAND_LINE,
  BRAND_TITLE,
  CREATE_UNIT_TOOLTIP,
  CREATED_UNITS,
  LOGO_ALT,
  NAV_HEADING,
  NAV_ITEMS,
  NO_UNITS,
  SETTINGS_TOOLTIP,
  TELEMETRY_LINKED,
  type TabId,
} from './layoutTexts';
import { isUnitHighlighted, operatorName } from './layoutRules';

const NAV_ICONS: Record<string, LucideIcon> = {
  home: House,
  staging: SquareTerminal,
  lab: FlaskConical,
  history: History,
};

export interface SidebarProps {
  currentTab: TabId;
  onTabChange: (tab: TabId) => void;
  projects: ProjectRow[];
  activeProject: ProjectRow | null;
  onSelectProject: (project: ProjectRow | null) => void;
  onCreateProjectTrigger: () => void;
  user: UserRecord | null;
}

// The dark column on the left: brand, tabs, the units, and the way to the
// settings. Only the unit list scrolls; the rest stays in place.
export function Sidebar({ currentTab, onTabChange, projects, activeProject, onSelectProject, onCreateProjectTrigger, user }: SidebarProps) {
  const settingsOpen = currentTab === 'settings';
  return (
    <aside data-testid="sidebar" className="relative z-10 flex h-full w-64 shrink-0 flex-col border-r border-slate-800 bg-slate-900 px-5 py-6">
      <div className="mb-8 flex items-center gap-3 px-1">
        <img src="/Halvene_Logo.png" alt={LOGO_ALT} className="h-8 w-8 object-contain" />
        <div className="min-w-0">
          <p className="text-sm font-extrabold uppercase tracking-tight text-white">{BRAND_TITLE}</p>
          <p className="text-[8px] font-bold uppercase tracking-widest text-slate-500">{BRAND_LINE}</p>
        </div>
      </div>

      <p className="mb-3 px-1 text-[9px] font-bold uppercase tracking-widest text-slate-500">{NAV_HEADING}</p>
      <nav className="space-y-1">
        {NAV_ITEMS.map(({ tab, label }) => {
          const Icon = NAV_ICONS[tab];
          const selected = tab === currentTab;
          return (
            <button
              key={tab}
              type="button"
              data-testid={`tab-${tab}`}
              aria-current={selected ? 'page' : undefined}
              onClick={() => onTabChange(tab)}
              className={`relative flex w-full items-center gap-3 rounded-xl px-4 py-3 text-left text-xs font-bold uppercase tracking-wider transition-all ${
                selected ? 'bg-gradient-to-tr from-indigo-600 to-violet-600 text-white shadow-lg shadow-indigo-800/40' : 'text-slate-400 hover:bg-white/5 hover:text-white'
              }`}
            >
              {selected && <span className="absolute left-0 top-1/2 h-5 w-1 -translate-y-1/2 rounded-r-full bg-white" />}
              <Icon size={16} />
              {label}
            </button>
          );
        })}
      </nav>

      <div className="mb-3 mt-8 flex items-center justify-between px-1">
        <p className="text-[9px] font-bold uppercase tracking-widest text-slate-500">{CREATED_UNITS}</p>
        <div className="flex items-center gap-2">
          <button
            type="button"
            data-testid="create-unit"
            title={CREATE_UNIT_TOOLTIP}
            aria-label={CREATE_UNIT_TOOLTIP}
            onClick={onCreateProjectTrigger}
            className="text-slate-400 transition-all hover:text-indigo-400"
          >
            <Plus size={14} />
          </button>
          <span data-testid="unit-count" className="rounded-full bg-slate-800 px-2 py-0.5 text-[8px] font-bold text-indigo-400">
            {projects.length}
          </span>
        </div>
      </div>
      <ul data-testid="unit-list" className="custom-scrollbar -mx-1 min-h-0 flex-1 space-y-1 overflow-y-auto px-1">
        {projects.length === 0 && (
          <li className="py-4 text-center text-[9px] italic uppercase tracking-wider text-slate-500">{NO_UNITS}</li>
        )}
        {projects.map((project) => {
          const highlighted = isUnitHighlighted(project.id, activeProject, currentTab);
          return (
            <li key={project.id}>
              <button
                type="button"
                data-testid="unit"
                data-unit-id={project.id}
                aria-current={highlighted ? 'true' : undefined}
                onClick={() => {
                  onSelectProject(project);
                  onTabChange('staging');
                }}
                className={`flex w-full items-center gap-2 rounded-xl border px-3 py-2 text-left text-[11px] font-bold uppercase tracking-wider transition-all ${
                  highlighted ? 'border-slate-700 bg-white/10 text-white shadow-lg' : 'border-transparent text-slate-400 hover:bg-white/5 hover:text-slate-200'
                }`}
              >
                <FolderOpen size={12} className={`shrink-0 ${highlighted ? 'text-indigo-400' : 'text-slate-500'}`} />
                <span className="truncate">{project.project_name}</span>
              </button>
            </li>
          );
        })}
      </ul>

      <div className="mt-4 flex items-center justify-between gap-3 border-t border-slate-800 pt-4">
        <div className="min-w-0">
          <p data-testid="user-name" className="truncate text-[9px] font-bold uppercase tracking-wider text-slate-300">
            {operatorName(user)}
          </p>
          <p className="text-[7px] font-bold uppercase tracking-widest text-indigo-400">{TELEMETRY_LINKED}</p>
        </div>
        <button
          type="button"
          data-testid="tab-settings"
          title={SETTINGS_TOOLTIP}
          aria-label={SETTINGS_TOOLTIP}
          aria-current={settingsOpen ? 'page' : undefined}
          onClick={() => onTabChange('settings')}
          className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border transition-all ${
            settingsOpen ? 'border-slate-700 bg-slate-800 text-indigo-400' : 'border-transparent text-slate-400 hover:bg-slate-800 hover:text-indigo-400'
          }`}
        >
          <Settings size={16} />
        </button>
      </div>
    </aside>
  );
}

// Every text of the home dashboard.
import type { TabId } from '../../components/overlays';

export const OPEN_SIGN = '👋';
export const OPEN_LINE = 'Halvene Workstation Open';
export const WELCOME = 'Welcome Back, ';
export const OPERATOR = 'Operator';
export const INTRO =
  'Your high-speed neural OCR document parser workstation is fully connected to the cloud engine and ready to ingest files.';
export const ENGINE_SECURED = 'Engine Secured';

export const CREDITS_LABEL = 'Available Credits Balance';
export const MANAGE_WALLET = ' Manage Wallet Nodes';

export const TELEMETRY_LABEL = 'System Telemetry Nodes';
export const ACTIVE_UNITS = 'Active Units';
export const LOGIC_MODELS = 'Logic Models';
export const INGESTIONS = 'Ingestions';
export const ALL_NODES_ACTIVE = 'All Nodes Active';
export const PAGE_RATE_PREFIX = 'Page Extraction Rate: ';
export const PER_PAGE = ' / page';
export const PER_PAGE_WITH_AI = ' / page (+ AI)';

export const LAUNCHPAD_HEADING = 'Workstation Launchpad';

export const LAUNCHPAD_ITEMS: ReadonlyArray<{ label: string; desc: string; tab: TabId }> = [
  { label: 'Extraction Deck', desc: 'Run neural OCR extractions and sync files to spreadsheets', tab: 'staging' },
  { label: 'Intelligence Lab', desc: 'Train customized data logic maps using reference sheets', tab: 'lab' },
  { label: 'History Ledger', desc: 'Audit automated stream runs and open generated excels', tab: 'history' },
  { label: 'Workstation Settings', desc: 'Manage profiles, upload photos, and refresh wallet balance', tab: 'settings' },
];

export const STATS_FAILED_CONSOLE = 'Failed to load home stats';

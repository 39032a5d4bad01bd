import { SYNC_SCREEN_TEXT } from './loginTexts';

// Fills the window while the stored token is read and while a login sync runs.
export function SyncScreen() {
  return (
    <div className="relative flex min-h-screen w-full flex-col items-center justify-center overflow-hidden bg-[#F8FAFC] font-outfit">
      <div className="pointer-events-none absolute -left-24 -top-24 h-[400px] w-[400px] rounded-full bg-indigo-500/10 blur-[100px]" />
      <div className="relative h-10 w-10 animate-spin rounded-full border-4 border-indigo-600 border-t-transparent" />
      <p className="relative mt-6 text-[10px] font-bold uppercase tracking-widest text-slate-400">{SYNC_SCREEN_TEXT}</p>
    </div>
  );
}

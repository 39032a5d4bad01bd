import type { ReactNode } from 'react';

// A modal layer over the whole window. Only the dialog's own buttons close
// it: the dimmed backdrop takes no clicks and no key is bound.
export function DialogFrame({ children, testId, className = 'max-w-md', layer = 'z-[80]' }: { children: ReactNode; testId?: string; className?: string; layer?: string }) {
  return (
    <div className={`fixed inset-0 ${layer} flex items-center justify-center bg-slate-900/40 p-4 font-sans backdrop-blur-[4px]`}>
      <div role="dialog" aria-modal="true" data-testid={testId} className={`w-full rounded-3xl border border-white bg-white/95 p-6 shadow-2xl backdrop-blur-xl ${className}`}>
        {children}
      </div>
    </div>
  );
}

import type { ReactNode } from 'react';

// What a list shows when it has nothing to list.
export function EmptyState({ icon, children, testId }: { icon?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="flex flex-col items-center justify-center gap-3 py-12 text-center text-[10px] font-bold uppercase tracking-widest text-slate-400">
      {icon}
      <p>{children}</p>
    </div>
  );
}

import type { ButtonHTMLAttributes } from 'react';

type Props = ButtonHTMLAttributes<HTMLButtonElement>;

const BASE = 'inline-flex items-center justify-center gap-2 rounded-xl text-xs font-bold uppercase tracking-wider transition-all';

// The indigo-to-violet gradient; flat indigo-300 with a not-allowed pointer
// while disabled.
export function PrimaryButton({ className = '', type = 'button', ...rest }: Props) {
  return (
    <button
      type={type}
      {...rest}
      className={`${BASE} bg-gradient-to-tr from-indigo-600 to-violet-600 text-white shadow-lg shadow-indigo-200 hover:from-indigo-500 hover:to-violet-500 disabled:cursor-not-allowed disabled:bg-none disabled:bg-indigo-300 disabled:shadow-none ${className}`}
    />
  );
}

// Slate-50 with a slate-200 border, tinted indigo (or rose when destructive)
// under the pointer.
export function SecondaryButton({ className = '', type = 'button', destructive = false, ...rest }: Props & { destructive?: boolean }) {
  const hover = destructive ? 'hover:border-rose-100 hover:bg-rose-50 hover:text-rose-600' : 'hover:border-indigo-100 hover:bg-indigo-50 hover:text-indigo-600';
  return <button type={type} {...rest} className={`${BASE} border border-slate-200 bg-slate-50 text-slate-600 disabled:cursor-not-allowed disabled:opacity-60 ${hover} ${className}`} />;
}

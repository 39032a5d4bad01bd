import type { HTMLAttributes } from 'react';

// The translucent card every view is drawn with: white at 80 % over a
// blurred backdrop, a thin white border and a soft slate-tinted shadow.
export function Card({ className = '', ...rest }: HTMLAttributes<HTMLElement>) {
  return <section {...rest} className={`rounded-3xl border border-white/60 bg-white/80 shadow-xl shadow-slate-100 backdrop-blur-md ${className}`} />;
}

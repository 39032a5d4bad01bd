import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToast } from './useToast';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

// Each step: wait `after` ms, then either raise a toast, close it, or look
// at which toast (by title) is on screen.
type Step = { after: number; raise?: string; close?: true; expect?: string | null };

describe('toast lifetime', () => {
  it.each<[string, Step[]]>([
    [
      'a single toast lives 5 seconds',
      [
        { after: 0, raise: 'A' },
        { after: 4999, expect: 'A' },
        { after: 1, expect: null },
      ],
    ],
    [
      'two toasts 3 seconds apart: the second stays its full 5 seconds',
      [
        { after: 0, raise: 'A' },
        { after: 3000, raise: 'B' },
        { after: 0, expect: 'B' },
        { after: 2000, expect: 'B' },
        { after: 2999, expect: 'B' },
        { after: 1, expect: null },
      ],
    ],
    [
      'closed by its cross, then a new toast 2 seconds later stays 5 seconds',
      [
        { after: 0, raise: 'A' },
        { after: 1000, close: true },
        { after: 0, expect: null },
        { after: 2000, raise: 'B' },
        { after: 4999, expect: 'B' },
        { after: 1, expect: null },
      ],
    ],
    [
      'the same texts raised again get a new lifetime',
      [
        { after: 0, raise: 'A' },
        { after: 4000, raise: 'A' },
        { after: 4000, expect: 'A' },
        { after: 1000, expect: null },
      ],
    ],
  ])('%s', (_name, steps) => {
    const { result } = renderHook(() => useToast());
    for (const step of steps) {
      act(() => {
        vi.advanceTimersByTime(step.after);
      });
      if (step.raise) act(() => result.current.triggerToast('info', step.raise!, 'desc'));
      if (step.close) act(() => result.current.closeToast());
      if (step.expect !== undefined) expect(result.current.toast?.title ?? null).toBe(step.expect);
    }
  });

  it('keeps the record it was given', () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.triggerToast('warning', 'T', 'D'));
    expect(result.current.toast).toEqual({ show: true, type: 'warning', title: 'T', desc: 'D' });
  });
});

import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { CHECK_FAILED_CONSOLE, PASSED_DESC, PASSED_TITLE, REFRESHING_DESC, REFRESHING_TITLE } from './texts';
import { useEnvironmentCheck } from './useEnvironmentCheck';

// The host's answers to check_system_requirements, one per call, in order;
// a string is the host's bare failure text.
let answers: unknown[];
let calls: number;
let consoleError: MockInstance<typeof console.error>;
const toast = vi.fn();

beforeEach(() => {
  answers = [];
  calls = 0;
  toast.mockReset();
  window.__TESSARINE_IPC__ = {
    invoke: async (command: string) => {
      expect(command).toBe('check_system_requirements');
      const answer = answers[Math.min(calls++, answers.length - 1)];
      if (typeof answer === 'string') throw answer;
      return answer;
    },
  };
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  delete window.__TESSARINE_IPC__;
});

const BOTH = { excel_installed: true, pdf_installed: true };
const NO_PDF = { excel_installed: true, pdf_installed: false };

// The check at mount ends either in a stored answer or in the logged
// failure. The answer's render is React's own scheduled work, apart from the
// host call, so a test waits for that end rather than for the call alone.
async function mounted(...sequence: unknown[]) {
  answers = sequence;
  const hook = renderHook(() => useEnvironmentCheck(toast));
  const failureLogged = () => consoleError.mock.calls.some((call) => call[0] === CHECK_FAILED_CONSOLE);
  await waitFor(() => expect(hook.result.current.systemRequirements !== null || failureLogged()).toBe(true));
  expect(calls).toBe(1);
  return hook;
}

describe('the check at start', () => {
  it.each([
    ['both programs present', BOTH, false, BOTH],
    ['no PDF viewer', NO_PDF, true, NO_PDF],
    ['no spreadsheet program', { excel_installed: false, pdf_installed: true }, true, { excel_installed: false, pdf_installed: true }],
    ['a failing call', 'spawn failed', false, null],
    ['an answer of another form', { excel_installed: 'yes', pdf_installed: true }, false, null],
  ])('%s', async (_label, answer, due, stored) => {
    const { result } = await mounted(answer);
    expect(result.current.showRequirements).toBe(due);
    expect(result.current.systemRequirements).toEqual(stored);
    expect(toast).not.toHaveBeenCalled();
    expect(consoleError.mock.calls.some((call) => call[0] === CHECK_FAILED_CONSOLE)).toBe(stored === null);
  });
});

describe('re-verify and skip', () => {
  it('keeps the dialog while a program is missing, and closes it once both are found', async () => {
    const { result } = await mounted(NO_PDF, NO_PDF, BOTH);
    await act(() => result.current.reverify());
    expect(toast).toHaveBeenLastCalledWith('info', REFRESHING_TITLE, REFRESHING_DESC);
    expect(result.current.showRequirements).toBe(true);
    await act(() => result.current.reverify());
    expect(toast).toHaveBeenLastCalledWith('success', PASSED_TITLE, PASSED_DESC);
    expect(result.current.showRequirements).toBe(false);
    expect(result.current.systemRequirements).toEqual(BOTH);
  });

  it('logs a failing re-check alone, keeping the dialog and the answer, with no toast', async () => {
    const { result } = await mounted(NO_PDF, 'spawn failed');
    await act(() => result.current.reverify());
    expect(consoleError).toHaveBeenLastCalledWith('spawn failed');
    expect(toast).not.toHaveBeenCalled();
    expect(result.current.showRequirements).toBe(true);
    expect(result.current.systemRequirements).toEqual(NO_PDF);
  });

  it('closes for the run on skip', async () => {
    const { result } = await mounted(NO_PDF);
    act(() => result.current.skip());
    expect(result.current.showRequirements).toBe(false);
    expect(calls).toBe(1);
  });
});

describe('when the check starts', () => {
  // Frames are drawn only when the test says so.
  let frames: FrameRequestCallback[];
  const drawFrame = () => frames.shift()!(performance.now());
  beforeEach(() => {
    frames = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
  });

  it('asks the host once the first frame is on the screen, not while it is drawn', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
    answers = [BOTH];
    const { result } = renderHook(() => useEnvironmentCheck(toast));
    await waitFor(() => expect(frames.length).toBe(1));
    drawFrame();
    await waitFor(() => expect(frames.length).toBe(1));
    expect(calls).toBe(0);
    drawFrame();
    await waitFor(() => expect(result.current.systemRequirements).toEqual(BOTH));
    expect(calls).toBe(1);
  });

  it('asks at once from a page that is not shown, which draws no frames', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    answers = [NO_PDF];
    const { result } = renderHook(() => useEnvironmentCheck(toast));
    await waitFor(() => expect(result.current.showRequirements).toBe(true));
    expect(frames).toEqual([]);
  });
});

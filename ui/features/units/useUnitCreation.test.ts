import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { BLOCKED_TITLE, CREATE_FAILED_CONSOLE, CREATED_TITLE, NAME_REFUSED_DESC, STORE_FAILED_DESC, createdDesc } from './texts';

// The store as creation meets it: an insert and a list read, each of which a
// test can make fail.
const store = vi.hoisted(() => ({
  rows: [] as Array<{ id: number; project_name: string }>,
  createProject: vi.fn(async (..._args: unknown[]) => {}),
  getProjects: vi.fn(async (): Promise<unknown[]> => store.rows),
}));
vi.mock('../../data/localDatabase', () => ({
  LocalDatabase: () => ({ createProject: store.createProject, getProjects: store.getProjects }),
}));

import { useUnitCreation } from './useUnitCreation';

const makeHost = () => ({
  loadProjects: vi.fn(async () => {}),
  loadSchemas: vi.fn(async () => {}),
  onSelectProject: vi.fn((_project: unknown) => {}),
  openDeck: vi.fn(() => {}),
  triggerToast: vi.fn((_type: string, _title: string, _desc: string) => {}),
});
let host: ReturnType<typeof makeHost>;
let consoleError: MockInstance<typeof console.error>;

beforeEach(() => {
  store.rows = [];
  store.createProject.mockReset().mockImplementation(async (name: unknown) => {
    store.rows = [{ id: store.rows.length + 1, project_name: String(name) }, ...store.rows];
  });
  store.getProjects.mockReset().mockImplementation(async () => store.rows);
  host = makeHost();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

async function typed(name: string, logic = '') {
  const hook = renderHook(() => useUnitCreation(host));
  await act(() => hook.result.current.onCreateProjectTrigger());
  act(() => {
    hook.result.current.setNewProjectName(name);
    hook.result.current.setNewProjectSchemaId(logic);
  });
  return hook;
}

describe('creating a unit', () => {
  it('stores the trimmed name with its workbook path and logic, then selects it and opens the deck', async () => {
    store.rows = [{ id: 1, project_name: 'North' }];
    const { result } = await typed('  North  ', '4');
    await act(() => result.current.createUnit());
    expect(store.createProject).toHaveBeenCalledWith('North', 'HalveneApp\\North.xlsx', 4);
    expect(host.triggerToast).toHaveBeenCalledWith('success', CREATED_TITLE, createdDesc('North'));
    // The newest of the two units named North.
    expect(host.onSelectProject).toHaveBeenCalledWith({ id: 2, project_name: 'North' });
    expect(host.openDeck).toHaveBeenCalled();
    expect(result.current.isCreateOpen).toBe(false);
    expect(result.current.newProjectName).toBe('');
    expect(result.current.isCreating).toBe(false);
  });

  it('refuses a bad name without touching the store, keeping the dialog', async () => {
    const { result } = await typed('a:b');
    await act(() => result.current.createUnit());
    expect(host.triggerToast).toHaveBeenCalledWith('error', BLOCKED_TITLE, NAME_REFUSED_DESC);
    expect(store.createProject).not.toHaveBeenCalled();
    expect(result.current.isCreateOpen).toBe(true);
    expect(result.current.newProjectName).toBe('a:b');
  });

  it('keeps the dialog and its fields when the insert fails', async () => {
    store.createProject.mockRejectedValue('attempt to write a readonly database');
    const { result } = await typed('North', '4');
    await act(() => result.current.createUnit());
    expect(consoleError).toHaveBeenCalledWith(CREATE_FAILED_CONSOLE, 'attempt to write a readonly database');
    expect(host.triggerToast.mock.calls).toEqual([['error', BLOCKED_TITLE, STORE_FAILED_DESC]]);
    expect(result.current.isCreateOpen).toBe(true);
    expect([result.current.newProjectName, result.current.newProjectSchemaId]).toEqual(['North', '4']);
    expect(result.current.isCreating).toBe(false);
  });

  it('replaces the success toast when reading the unit back fails, the dialog already closed', async () => {
    store.getProjects.mockRejectedValue('disk I/O error');
    const { result } = await typed('North');
    await act(() => result.current.createUnit());
    expect(host.triggerToast.mock.calls.map((call) => call[1])).toEqual([CREATED_TITLE, BLOCKED_TITLE]);
    expect(host.onSelectProject).not.toHaveBeenCalled();
    expect(result.current.isCreateOpen).toBe(false);
  });

  it('selects nothing when the stored unit cannot be found', async () => {
    store.createProject.mockImplementation(async () => {});
    const { result } = await typed('North');
    await act(() => result.current.createUnit());
    expect(host.triggerToast).toHaveBeenCalledWith('success', CREATED_TITLE, createdDesc('North'));
    expect(host.onSelectProject).not.toHaveBeenCalled();
    expect(host.openDeck).not.toHaveBeenCalled();
  });

  it('finishes a creation whose dialog was closed meanwhile', async () => {
    let finishInsert!: () => void;
    store.createProject.mockImplementation(
      (name: unknown) =>
        new Promise<void>((resolve) => {
          finishInsert = () => {
            store.rows = [{ id: 1, project_name: String(name) }];
            resolve();
          };
        }),
    );
    const { result } = await typed('North');
    let creation!: Promise<void>;
    act(() => {
      creation = result.current.createUnit();
    });
    expect(result.current.isCreating).toBe(true);
    act(() => result.current.closeCreate());
    await act(async () => {
      finishInsert();
      await creation;
    });
    expect(host.onSelectProject).toHaveBeenCalledWith({ id: 1, project_name: 'North' });
    expect(host.triggerToast).toHaveBeenCalledWith('success', CREATED_TITLE, createdDesc('North'));
  });

  it('opens with empty fields after the logics were read again', async () => {
    const { result } = await typed('North', '4');
    act(() => result.current.closeCreate());
    await act(() => result.current.onCreateProjectTrigger());
    expect(host.loadSchemas).toHaveBeenCalledTimes(2);
    expect(result.current.isCreateOpen).toBe(true);
    expect([result.current.newProjectName, result.current.newProjectSchemaId]).toEqual(['', '']);
  });
});

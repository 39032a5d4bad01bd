import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import {
  BLOCKED_TITLE,
  CREATE_FAILED_CONSOLE,
  CREATED_TITLE,
  NAME_REFUSED_DESC,
  NAME_TAKEN_DESC,
  NAME_TOO_LONG_DESC,
  STORE_FAILED_DESC,
  createdDesc,
} from './texts';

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
// The workbook folder as creation meets it: the names whose workbook exists.
const workbooks = vi.hoisted(() => ({ names: new Set<string>(), removed: [] as string[] }));
vi.mock('../../data/unitFiles', async (actual) => ({
  ...(await actual<typeof import('../../data/unitFiles')>()),
  removeUnitWorkbook: vi.fn(async (name: string) => {
    workbooks.removed.push(name);
    workbooks.names.delete(name);
  }),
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
  workbooks.names = new Set();
  workbooks.removed = [];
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
    store.rows = [{ id: 1, project_name: 'South' }];
    const { result } = await typed('  North  ', '4');
    await act(() => result.current.createUnit());
    expect(store.createProject).toHaveBeenCalledWith('North', 'HalveneApp\\North.xlsx', 4);
    expect(host.triggerToast).toHaveBeenCalledWith('success', CREATED_TITLE, createdDesc('North'));
    expect(host.onSelectProject).toHaveBeenCalledWith({ id: 2, project_name: 'North' });
    expect(host.openDeck).toHaveBeenCalled();
    expect(result.current.isCreateOpen).toBe(false);
    expect(result.current.newProjectName).toBe('');
    expect(result.current.isCreating).toBe(false);
  });

  it.each([
    ['a forbidden character', 'a:b', [], NAME_REFUSED_DESC],
    ['a name whose report file name would pass 255 bytes', 'é'.repeat(160) + 'x'.repeat(24), [], NAME_TOO_LONG_DESC],
    ['the name of a listed unit', ' North ', [{ id: 1, project_name: 'North' }], NAME_TAKEN_DESC],
  ])('refuses %s without storing or removing anything, keeping the dialog', async (_label, name, listed, desc) => {
    store.rows = listed;
    workbooks.names.add(name.trim());
    const { result } = await typed(name);
    await act(() => result.current.createUnit());
    expect(host.triggerToast.mock.calls).toEqual([['error', BLOCKED_TITLE, desc]]);
    expect(store.createProject).not.toHaveBeenCalled();
    expect(workbooks.removed).toEqual([]);
    expect(result.current.isCreateOpen).toBe(true);
    expect(result.current.newProjectName).toBe(name);
    expect(result.current.isCreating).toBe(false);
  });

  it('removes a workbook no listed unit bears before the new unit of its name is stored', async () => {
    workbooks.names.add('Doomed');
    store.createProject.mockImplementation(async (name: unknown) => {
      // The workbook is gone by the time the unit exists.
      expect(workbooks.names.has('Doomed')).toBe(false);
      store.rows = [{ id: 7, project_name: String(name) }];
    });
    const { result } = await typed('Doomed');
    await act(() => result.current.createUnit());
    expect(workbooks.removed).toEqual(['Doomed']);
    expect(host.onSelectProject).toHaveBeenCalledWith({ id: 7, project_name: 'Doomed' });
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

  it('keeps the dialog when the listed units cannot be read', async () => {
    store.getProjects.mockRejectedValue('disk I/O error');
    const { result } = await typed('North');
    await act(() => result.current.createUnit());
    expect(consoleError).toHaveBeenCalledWith(CREATE_FAILED_CONSOLE, 'disk I/O error');
    expect(host.triggerToast.mock.calls).toEqual([['error', BLOCKED_TITLE, STORE_FAILED_DESC]]);
    expect(store.createProject).not.toHaveBeenCalled();
    expect(result.current.isCreateOpen).toBe(true);
  });

  it('replaces the success toast when reading the unit back fails, the dialog already closed', async () => {
    store.getProjects.mockResolvedValueOnce([]).mockRejectedValue('disk I/O error');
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
    await act(() => vi.waitFor(() => expect(store.createProject).toHaveBeenCalled()));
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

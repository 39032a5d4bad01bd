import type { LocalDatabaseOperations } from '../../data/localDatabase';
import { removeUnitFile, unitFolder, unitWorkbook } from '../../data/unitFiles';
import type { TriggerConfirm, TriggerToast } from '../../components/overlays';
import { PURGE_BLOCKED_DESC, PURGE_BLOCKED_TITLE, PURGE_TITLE, PURGED_DESC, PURGED_TITLE, purgeQuestion } from './texts';

export interface PurgeContext {
  store: LocalDatabaseOperations;
  loadProjects: () => Promise<void>;
  onSelectProject: (project: null) => void;
  triggerConfirm: TriggerConfirm;
  triggerToast: TriggerToast;
}

// Deletes the unit's history and its row, then removes its stored files and
// its workbook, once the user confirms. The rows go first, together: a purge
// cut short then leaves either the unit listed with its whole history and
// every file (it can simply be purged again), or the unit gone from the list
// and the ledger with some files left on disk, which no later unit reads (a
// folder is named by an id never given out again; a workbook left behind is
// removed when a unit of its name is created). The removals never fail the
// purge; paths that cannot be formed or a store that refuses the deletion
// block it before anything is removed.
export function purgeUnit(unit: { id: number; project_name: string }, context: PurgeContext): void {
  context.triggerConfirm(PURGE_TITLE, purgeQuestion(unit.project_name), () => {
    void purgeConfirmed(unit, context);
  });
}

async function purgeConfirmed(unit: { id: number; project_name: string }, context: PurgeContext): Promise<void> {
  try {
    const folder = await unitFolder(unit.id);
    // No path for a name the workbook commands never write.
    const workbook = await unitWorkbook(unit.project_name);
    await context.store.deleteProjectDeep(unit.id);
    await removeUnitFile(folder, true);
    if (workbook !== null) await removeUnitFile(workbook);
    await context.loadProjects();
    context.onSelectProject(null);
    context.triggerToast('success', PURGED_TITLE, PURGED_DESC);
  } catch (error) {
    console.error(error);
    context.triggerToast('error', PURGE_BLOCKED_TITLE, PURGE_BLOCKED_DESC);
  }
}

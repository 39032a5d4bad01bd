import type { LocalDatabaseOperations } from '../../data/localDatabase';
import { unitFolder, unitWorkbook } from '../../data/unitFiles';
import { remove } from '../../host/bridge';
import type { TriggerConfirm, TriggerToast } from '../../components/overlays';
import { PURGE_BLOCKED_DESC, PURGE_BLOCKED_TITLE, PURGE_TITLE, PURGED_DESC, PURGED_TITLE, purgeQuestion } from './texts';

export interface PurgeContext {
  store: LocalDatabaseOperations;
  loadProjects: () => Promise<void>;
  onSelectProject: (project: null) => void;
  triggerConfirm: TriggerConfirm;
  triggerToast: TriggerToast;
}

async function ignoringFailure(work: Promise<unknown>): Promise<void> {
  try {
    await work;
  } catch {
    // Nothing there (a unit that never ran), or held open: left on disk.
  }
}

// Removes the unit's stored files, its workbook, its history and its row,
// once the user confirms. The removals never fail the purge; paths that
// cannot be formed or a store that refuses the deletion block it.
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
    await ignoringFailure(remove(folder, true));
    if (workbook !== null) await ignoringFailure(remove(workbook));
    await context.store.deleteProjectDeep(unit.id);
    await context.loadProjects();
    context.onSelectProject(null);
    context.triggerToast('success', PURGED_TITLE, PURGED_DESC);
  } catch (error) {
    console.error(error);
    context.triggerToast('error', PURGE_BLOCKED_TITLE, PURGE_BLOCKED_DESC);
  }
}

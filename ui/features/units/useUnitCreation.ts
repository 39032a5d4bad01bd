import { useCallback, useRef, useState } from 'react';
import type { TriggerToast } from '../../components/overlays';
import { LocalDatabase, type ProjectRow } from '../../data/localDatabase';
import { removeUnitWorkbook } from '../../data/unitFiles';
import { isNameTaken, readNewUnit } from './newUnit';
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

// What creating a unit needs from the root.
export interface UnitCreationHost {
  loadProjects: () => Promise<void>;
  loadSchemas: () => Promise<void>;
  onSelectProject: (project: ProjectRow | null) => void;
  openDeck: () => void;
  triggerToast: TriggerToast;
}

// The create-unit dialog's fields and the two operations behind it. Held by
// the root, so the fields outlive the views and a log-out.
export function useUnitCreation(host: UnitCreationHost) {
  const hostRef = useRef(host);
  hostRef.current = host;

  const [isCreateOpen, setIsCreateOpen] = useState(false);
  const [newProjectName, setNewProjectName] = useState('');
  const [newProjectSchemaId, setNewProjectSchemaId] = useState('');
  const [isCreating, setIsCreating] = useState(false);

  // Opens the dialog with empty fields once the logics have been read again;
  // a failed read is logged by loadSchemas and the dialog opens all the same.
  const onCreateProjectTrigger = useCallback(async () => {
    setNewProjectName('');
    setNewProjectSchemaId('');
    await hostRef.current.loadSchemas();
    setIsCreateOpen(true);
  }, []);

  const createUnit = useCallback(async () => {
    const unit = readNewUnit(newProjectName, newProjectSchemaId);
    if (unit.kind === 'empty') return;
    const { triggerToast } = hostRef.current;
    if (unit.kind === 'refused') {
      triggerToast('error', BLOCKED_TITLE, unit.reason === 'length' ? NAME_TOO_LONG_DESC : NAME_REFUSED_DESC);
      return;
    }
    setIsCreating(true);
    try {
      if (isNameTaken(unit.projectName, await LocalDatabase().getProjects())) {
        hostRef.current.triggerToast('error', BLOCKED_TITLE, NAME_TAKEN_DESC);
        return;
      }
      // No listed unit bears the name, so a workbook of that name is one a
      // purged unit left behind (a purge cut short, or one that raced the
      // unit's last rebuild): the new unit must not show or export its rows.
      await removeUnitWorkbook(unit.projectName);
      await LocalDatabase().createProject(unit.projectName, unit.filePath, unit.schemaId);
      setNewProjectName('');
      setIsCreateOpen(false);
      await hostRef.current.loadProjects();
      hostRef.current.triggerToast('success', CREATED_TITLE, createdDesc(unit.projectName));
      // Names are not unique: the newest unit of this name is the one just made.
      const created = (await LocalDatabase().getProjects()).find((row) => row.project_name === unit.projectName);
      if (created) {
        hostRef.current.onSelectProject(created);
        hostRef.current.openDeck();
      }
    } catch (error) {
      console.error(CREATE_FAILED_CONSOLE, error);
      hostRef.current.triggerToast('error', BLOCKED_TITLE, STORE_FAILED_DESC);
    } finally {
      setIsCreating(false);
    }
  }, [newProjectName, newProjectSchemaId]);

  return {
    isCreateOpen,
    newProjectName,
    newProjectSchemaId,
    isCreating,
    setNewProjectName,
    setNewProjectSchemaId,
    closeCreate: useCallback(() => setIsCreateOpen(false), []),
    onCreateProjectTrigger,
    createUnit,
  };
}

export type UnitCreation = ReturnType<typeof useUnitCreation>;

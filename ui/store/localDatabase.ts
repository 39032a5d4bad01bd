// Placeholder for the local data store until its branch lands: only the two
// lists the root loads. The real module replaces this file whole.
import { sqlLoad, sqlSelect } from '../bridge';

export interface ProjectRow {
  id: number;
  project_name: string;
  file_path: string;
  schema_id: number | null;
  created_at: string;
}

export interface LogicRow {
  id: number;
  name: string;
  json_rules: string;
  created_at: string;
}

export interface LocalDatabaseOperations {
  getProjects(): Promise<ProjectRow[]>;
  getSchemas(): Promise<LogicRow[]>;
}

export function LocalDatabase(): LocalDatabaseOperations {
  return {
    getProjects: async () => sqlSelect<ProjectRow>(await sqlLoad('sqlite:local.db'), 'SELECT * FROM projects ORDER BY created_at DESC'),
    getSchemas: async () => sqlSelect<LogicRow>(await sqlLoad('sqlite:local.db'), 'SELECT * FROM schemas ORDER BY created_at DESC'),
  };
}

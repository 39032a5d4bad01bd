// The one way the interface reaches the host: a typed function per command
// over window.__TESSARINE_IPC__.invoke. Views never build command names.
//
// Every function resolves with the host's answer or rejects with a bare
// error text (a string, not an Error): the host's own, or the text of what
// else stopped the call (no bridge, a lost connection, an unreadable answer).

import { failureText } from './failureText';

export interface InvokeOptions {
  headers?: Record<string, string>;
}

interface TessarineIpc {
  invoke(command: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  interface Window {
    __TESSARINE_IPC__?: TessarineIpc;
  }
}

function ipc(): TessarineIpc {
  const bridge = window.__TESSARINE_IPC__;
  if (!bridge) throw 'The host bridge is not available';
  return bridge;
}

export async function invoke<T>(command: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<T> {
  try {
    return (await ipc().invoke(command, args, options)) as T;
  } catch (e) {
    throw failureText(e);
  }
}

// ---- native commands

export interface SystemRequirements {
  excel_installed: boolean;
  pdf_installed: boolean;
}

export const checkSystemRequirements = () => invoke<SystemRequirements>('check_system_requirements');
export const appendToExcel = (projectName: string, data: unknown) => invoke<null>('append_to_excel', { projectName, data });
export const exportToDesktop = (projectName: string) => invoke<null>('export_to_desktop', { projectName });
export const openFile = (path: string) => invoke<null>('open_file', { path });

// ---- sql

export type SqlValue = string | number | boolean | null;
export type QueryResult = [rowsAffected: number, lastInsertId: number];

export const sqlLoad = (db: string) => invoke<string>('plugin:sql|load', { db });
export const sqlExecute = (db: string, query: string, values: SqlValue[] = []) =>
  invoke<QueryResult>('plugin:sql|execute', { db, query, values });
export const sqlSelect = <Row>(db: string, query: string, values: SqlValue[] = []) =>
  invoke<Row[]>('plugin:sql|select', { db, query, values });
export const sqlClose = (db?: string) => invoke<boolean>('plugin:sql|close', db === undefined ? {} : { db });

// ---- path

// The base-directory code of the user's application-data folder.
export const BASE_DIRECTORY_APP_DATA = 14;

export const resolveDirectory = (directory: number) => invoke<string>('plugin:path|resolve_directory', { directory });
export const joinPath = (...paths: string[]) => invoke<string>('plugin:path|join', { paths });

// ---- fs

export const mkdir = (path: string, recursive = false) => invoke<null>('plugin:fs|mkdir', { path, options: { recursive } });
export const exists = (path: string) => invoke<boolean>('plugin:fs|exists', { path });
export const remove = (path: string, recursive = false) => invoke<null>('plugin:fs|remove', { path, options: { recursive } });
export const readFile = (path: string) => invoke<Uint8Array>('plugin:fs|read_file', { path });
export const readTextFile = async (path: string) =>
  new TextDecoder().decode(await invoke<Uint8Array>('plugin:fs|read_text_file', { path }));
// Bytes travel as the body; the path and options ride in headers.
export const writeFile = (path: string, data: Uint8Array) =>
  invoke<null>('plugin:fs|write_file', data, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
  });

// ---- opener

export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });

// ---- credential store (the connection token only)

export const loadStoredToken = () => invoke<string | null>('plugin:credentials|load');
export const saveStoredToken = (token: string) => invoke<null>('plugin:credentials|save', { token });
export const clearStoredToken = () => invoke<null>('plugin:credentials|clear');

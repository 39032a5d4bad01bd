// What travels between the interface and the processing service. Only the
// fields the interface reads are named; the rest of an answer is ignored.
// Nothing is converted: every field arrives as the JSON type named here or
// the reader treats the answer as broken.

export type ServiceAction = 'sync' | 'check_update' | 'process' | 'list_models' | 'upload_model' | 'download_model';

// The account as the service returns it; kept whole, as it came.
export interface UserRecord {
  name?: string | null;
  email?: string | null;
  balance: number;
  key_id?: unknown;
  use_custom_key?: number;
  app_charge_per_page?: number | null;
  custom_charge_per_page?: number | null;
  ocr_rate_per_page?: number | null;
  input_rate_per_million?: number | null;
  output_rate_per_million?: number | null;
  bypass_completions?: number;
  [field: string]: unknown;
}

// The session's money: the balance copied from the account after every
// accepted sync, and the rupees charged per consumed unit.
export interface Wallet {
  balance: number;
  rate: number;
}

export interface SyncReply {
  status?: unknown;
  message?: unknown;
  user?: unknown;
}

export interface CheckUpdateReply {
  latest_version: string;
  changelog?: string | null;
}

export interface ProcessRequest {
  file: File;
  prompt: string;
}

export interface ProcessReply {
  choices?: Array<{ message?: { content?: unknown } } | null> | null;
  usage?: { total_tokens?: number } | null;
  success?: boolean;
  error?: unknown;
  message?: unknown;
  status?: unknown;
}

export interface MarketModel {
  id: number | string;
  name: string;
  price: number;
  is_purchased: boolean;
  description?: string | null;
  downloads: number;
  uploaded_by: string;
}

export interface ListModelsReply {
  success?: boolean;
  data?: MarketModel[] | null;
  message?: string;
}

export interface UploadModelRequest {
  name: string;
  description: string;
  json_rules: string;
}

export interface UploadModelReply {
  success?: boolean;
  message?: string;
}

export interface DownloadedModel {
  name: string;
  json_rules: Record<string, unknown> | string;
  already_owned: boolean;
  price_paid: number;
}

export interface DownloadModelReply {
  success?: boolean;
  message?: string;
  data?: DownloadedModel;
}

// A parsed JSON value that is an object (not null, not an array).
export function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A UserRecord is only taken when it is an object with a numeric balance.
export function isUserRecord(value: unknown): value is UserRecord {
  return isJsonObject(value) && typeof value.balance === 'number' && Number.isFinite(value.balance);
}

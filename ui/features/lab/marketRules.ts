import { isJsonObject } from '../../data/records';
import {
  ADDED_AFTER,
  CHARGED_AFTER,
  DOWNLOADS_ARROW,
  FREE_AFTER,
  FREE_BADGE,
  OWNED_BADGE,
  REDOWNLOADED_AFTER,
  RUPEE,
} from './texts';

// An amount of rupees as the service may send it: a number or a numeric
// text. Only an amount above 0 is paid; anything else (0, negative, missing,
// not a number) counts as free.
export function paidAmount(value: unknown): number | null {
  const amount = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

export const amountText = (amount: number) => `${RUPEE}${amount.toFixed(2)}`;

export type PriceBadge = { kind: 'owned' | 'priced' | 'free'; text: string };

// Owned wins over any price.
export function priceBadge(model: { is_purchased?: unknown; price?: unknown }): PriceBadge {
  if (model.is_purchased === true) return { kind: 'owned', text: OWNED_BADGE };
  const price = paidAmount(model.price);
  return price === null ? { kind: 'free', text: FREE_BADGE } : { kind: 'priced', text: amountText(price) };
}

// The rules of a downloaded model as they are stored: a text unchanged, any
// other JSON value (object, list, null) as compact JSON text. Missing rules
// give null: there is nothing to store.
export function storedRules(rules: unknown): string | null {
  if (typeof rules === 'string') return rules;
  if (rules === undefined) return null;
  return JSON.stringify(rules);
}

// The install toast's description.
export function installDescription(model: { name?: unknown; already_owned?: unknown; price_paid?: unknown }): string {
  const quoted = `"${String(model.name ?? '')}"`;
  if (model.already_owned === true) return `${quoted}${REDOWNLOADED_AFTER}`;
  const paid = paidAmount(model.price_paid);
  return `${quoted}${ADDED_AFTER}${paid === null ? FREE_AFTER : ` ${amountText(paid)}${CHARGED_AFTER}`}`;
}

// The id a model is asked for by: a number or a non-empty text. A model
// without one cannot be installed (its request would name no model), so its
// card has no install button.
export function modelId(model: { id?: unknown }): number | string | null {
  const { id } = model;
  if (typeof id === 'number' && Number.isFinite(id)) return id;
  if (typeof id === 'string' && id.trim() !== '') return id;
  return null;
}

// The publisher shown on a card: the address before its first at-sign (the
// whole text without one); none without `uploaded_by`.
export function publisherOf(uploadedBy: unknown): string | null {
  if (typeof uploadedBy !== 'string') return null;
  const at = uploadedBy.indexOf('@');
  return at === -1 ? uploadedBy : uploadedBy.slice(0, at);
}

// "12 ↓", or the arrow alone without a count.
export function downloadsText(downloads: unknown): string {
  return typeof downloads === 'number' || (typeof downloads === 'string' && downloads !== '') ? `${downloads}${DOWNLOADS_ARROW}` : DOWNLOADS_ARROW.trim();
}

// The models of a list answer: `data` when it is a list, else none. Entries
// that are not objects cannot be drawn and are left out.
export function listedModels(data: unknown): Record<string, unknown>[] {
  return Array.isArray(data) ? data.filter(isJsonObject) : [];
}

// The service's reason for a refusal, when it gives a non-empty one.
export const serviceMessage = (answer: Record<string, unknown>) =>
  typeof answer.message === 'string' && answer.message !== '' ? answer.message : null;

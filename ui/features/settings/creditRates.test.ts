import { describe, expect, it } from 'vitest';
import { rupees } from '../../data/accountText';
import type { UserRecord } from '../../data/records';
import { creditRates, usesOwnKey, type CreditRates } from './creditRates';

const account = (fields: Record<string, unknown>) => ({ balance: 0, ...fields }) as UserRecord;

// The rows as the card writes them: label and amount.
function shown(rates: CreditRates) {
  if (rates.kind === 'locked') return { kind: rates.kind };
  const rows = rates.rows.map((row) => `${row.label} ${rupees(row.amount)} ${row.unit}`);
  return rates.kind === 'own-key' ? { kind: rates.kind, rows } : { kind: rates.kind, rows, fastOcr: rates.fastOcr };
}

const SHARED_FALLBACKS = ['App Service Fee: ₹ 0.00 / page', 'Base OCR Scan: ₹ 0.17 / page', 'AI Ingestion Input: ₹ 170.00 / 1M', 'AI Ingestion Output: ₹ 510.00 / 1M'];

describe('credit rates', () => {
  it.each([
    ['no key_id', account({ use_custom_key: 1, app_charge_per_page: 1 }), { kind: 'locked' }],
    ['key_id null', account({ key_id: null }), { kind: 'locked' }],
    ['key_id 0', account({ key_id: 0 }), { kind: 'locked' }],
    ['key_id empty', account({ key_id: '' }), { kind: 'locked' }],
    ['no account', null, { kind: 'locked' }],
    ['shared key without rate fields', account({ key_id: 4, use_custom_key: 0 }), { kind: 'shared-key', rows: SHARED_FALLBACKS, fastOcr: false }],
    ['shared key with null rate fields', account({ key_id: 4, app_charge_per_page: null, ocr_rate_per_page: null, input_rate_per_million: null, output_rate_per_million: null }), { kind: 'shared-key', rows: SHARED_FALLBACKS, fastOcr: false }],
    [
      'shared key with zeros and texts',
      account({ key_id: 'k', ocr_rate_per_page: 0, input_rate_per_million: 0, output_rate_per_million: '9', app_charge_per_page: 0.5 }),
      { kind: 'shared-key', rows: ['App Service Fee: ₹ 0.50 / page', 'Base OCR Scan: ₹ 0.00 / page', 'AI Ingestion Input: ₹ 0.00 / 1M', 'AI Ingestion Output: ₹ 510.00 / 1M'], fastOcr: false },
    ],
    ['fast OCR with bypass_completions 1', account({ key_id: 4, bypass_completions: 1 }), { kind: 'shared-key', rows: SHARED_FALLBACKS, fastOcr: true }],
    ['bypass_completions as the text "1"', account({ key_id: 4, bypass_completions: '1' }), { kind: 'shared-key', rows: SHARED_FALLBACKS, fastOcr: false }],
    ['use_custom_key as the text "1" is the shared key', account({ key_id: 4, use_custom_key: '1' }), { kind: 'shared-key', rows: SHARED_FALLBACKS, fastOcr: false }],
    ['own key', account({ key_id: 4, use_custom_key: 1, app_charge_per_page: 0.5 }), { kind: 'own-key', rows: ['App Service Fee: ₹ 0.50 / page', 'Platform Scan Fee: ₹ 0.00 / page'] }],
  ])('%s', (_label, user, expected) => {
    expect(shown(creditRates(user))).toEqual(expected);
  });

  it.each([
    [1, true],
    [0, false],
    ['1', false],
    [undefined, false],
  ])('use_custom_key %j is the own key: %s', (value, own) => {
    expect(usesOwnKey(account({ use_custom_key: value }))).toBe(own);
  });
});

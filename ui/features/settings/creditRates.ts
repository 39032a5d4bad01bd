import { rateField } from '../../data/accountText';
import type { UserRecord } from '../../data/records';
import { AI_INPUT, AI_OUTPUT, APP_SERVICE_FEE, BASE_OCR_SCAN, PER_MILLION, PER_PAGE, PLATFORM_SCAN_FEE } from './texts';

export interface RateRow {
  label: string;
  amount: number;
  unit: string;
}

// What the credits card shows of the account: nothing but a lock without a
// key; two rows and a note with the account's own key; four rows and the
// OCR mode with the shared one.
export type CreditRates =
  | { kind: 'locked' }
  | { kind: 'own-key'; rows: RateRow[] }
  | { kind: 'shared-key'; rows: RateRow[]; fastOcr: boolean };

// A key is set unless it is missing, null, 0 or empty.
const hasKey = (keyId: unknown) => keyId !== undefined && keyId !== null && keyId !== 0 && keyId !== '' && keyId !== false;

// Only the number 1 counts: the text "1" does not.
export const usesOwnKey = (user: UserRecord | null) => user?.use_custom_key === 1;

export function creditRates(user: UserRecord | null): CreditRates {
  if (!user || !hasKey(user.key_id)) return { kind: 'locked' };
  if (usesOwnKey(user)) {
    return {
      kind: 'own-key',
      rows: [
        { label: APP_SERVICE_FEE, amount: rateField(user, 'app_charge_per_page', 0), unit: PER_PAGE },
        { label: PLATFORM_SCAN_FEE, amount: rateField(user, 'custom_charge_per_page', 0), unit: PER_PAGE },
      ],
    };
  }
  return {
    kind: 'shared-key',
    rows: [
      { label: APP_SERVICE_FEE, amount: rateField(user, 'app_charge_per_page', 0), unit: PER_PAGE },
      { label: BASE_OCR_SCAN, amount: rateField(user, 'ocr_rate_per_page', 0.17), unit: PER_PAGE },
      { label: AI_INPUT, amount: rateField(user, 'input_rate_per_million', 170), unit: PER_MILLION },
      { label: AI_OUTPUT, amount: rateField(user, 'output_rate_per_million', 510), unit: PER_MILLION },
    ],
    fastOcr: user.bypass_completions === 1,
  };
}

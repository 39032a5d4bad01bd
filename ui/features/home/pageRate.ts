import { rateField, rupees } from '../../data/accountText';
import type { UserRecord } from '../../data/records';
import { PAGE_RATE_PREFIX, PER_PAGE, PER_PAGE_WITH_AI } from './texts';

// The price of one page under the account: with the account's own key the
// app's and the custom charge; otherwise the app's charge and the OCR rate,
// with the AI cost on top. The sum is formed first, then written.
export function pageRateLine(user: UserRecord | null): string {
  if (user?.use_custom_key === 1) {
    return `${PAGE_RATE_PREFIX}${rupees(rateField(user, 'app_charge_per_page', 0) + rateField(user, 'custom_charge_per_page', 0))}${PER_PAGE}`;
  }
  return `${PAGE_RATE_PREFIX}${rupees(rateField(user, 'app_charge_per_page', 0) + rateField(user, 'ocr_rate_per_page', 0.17))}${PER_PAGE_WITH_AI}`;
}

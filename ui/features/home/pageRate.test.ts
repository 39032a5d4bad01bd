import { describe, expect, it } from 'vitest';
import type { UserRecord } from '../../data/records';
import { pageRateLine } from './pageRate';

const account = (fields: Record<string, unknown>) => ({ balance: 0, ...fields }) as UserRecord;

describe('page rate line', () => {
  it.each([
    ['own key, app charge only', account({ use_custom_key: 1, app_charge_per_page: 0.5 }), 'Page Extraction Rate: ₹ 0.50 / page'],
    ['own key, both charges', account({ use_custom_key: 1, app_charge_per_page: 0.5, custom_charge_per_page: 0.25 }), 'Page Extraction Rate: ₹ 0.75 / page'],
    ['own key, null charges', account({ use_custom_key: 1, app_charge_per_page: null, custom_charge_per_page: null }), 'Page Extraction Rate: ₹ 0.00 / page'],
    ['shared key, no rate fields', account({ use_custom_key: 0 }), 'Page Extraction Rate: ₹ 0.17 / page (+ AI)'],
    ['shared key, null fields', account({ app_charge_per_page: null, ocr_rate_per_page: null }), 'Page Extraction Rate: ₹ 0.17 / page (+ AI)'],
    ['OCR rate 0 is a value', account({ ocr_rate_per_page: 0 }), 'Page Extraction Rate: ₹ 0.00 / page (+ AI)'],
    ['sum before rounding', account({ app_charge_per_page: 0.004, ocr_rate_per_page: 0.004 }), 'Page Extraction Rate: ₹ 0.01 / page (+ AI)'],
    ['a text charge counts as missing', account({ app_charge_per_page: '1', ocr_rate_per_page: 0.1 }), 'Page Extraction Rate: ₹ 0.10 / page (+ AI)'],
    ['use_custom_key as the text 1 is not the own key', account({ use_custom_key: '1', custom_charge_per_page: 5 }), 'Page Extraction Rate: ₹ 0.17 / page (+ AI)'],
    ['no account', null, 'Page Extraction Rate: ₹ 0.17 / page (+ AI)'],
  ])('%s', (_label, user, line) => {
    expect(pageRateLine(user)).toBe(line);
  });
});

import { describe, expect, it } from 'vitest';
import { ledgerCost, ledgerUnitName, localTimeText, utcTimestamp } from './ledgerRow';

describe('cost of a row', () => {
  it.each([
    [1000, '- ₹ 50.00'],
    [0, '- ₹ 0.00'],
    [1, '- ₹ 0.05'],
    [333, '- ₹ 16.65'],
    [400, '- ₹ 20.00'],
  ])('%i units cost %s', (units, cost) => {
    expect(ledgerCost(units)).toBe(cost);
  });
});

describe('unit of a row', () => {
  it.each([
    ['North Ledger', 'North Ledger'],
    [null, 'Deleted Project'],
  ])('%j shows %s', (name, shown) => {
    expect(ledgerUnitName(name)).toBe(shown);
  });
});

describe('time of a row', () => {
  it.each([
    ['09:30 UTC in UTC+05:30', '2026-03-14 09:30:00', 'Asia/Kolkata', '3/14/2026, 3:00:00 PM'],
    ['near midnight, east of UTC: the next day', '2026-01-31 22:30:00', 'Asia/Kolkata', '2/1/2026, 4:00:00 AM'],
    ['near midnight, west of UTC: the day before', '2026-02-01 00:30:00', 'America/Los_Angeles', '1/31/2026, 4:30:00 PM'],
    ['the last second of a year in UTC', '2026-12-31 23:59:59', 'UTC', '12/31/2026, 11:59:59 PM'],
  ])('%s', (_label, createdAt, timeZone, shown) => {
    expect(localTimeText(createdAt, { timeZone, locale: 'en-US' })).toBe(shown);
  });

  it.each([['not a time'], [''], ['2026-13']])('shows %j as stored', (text) => {
    expect(localTimeText(text, { timeZone: 'UTC' })).toBe(text);
    expect(utcTimestamp(text)).toBeNull();
  });
});

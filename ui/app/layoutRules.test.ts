import { describe, expect, it } from 'vitest';
import { isUnitHighlighted, operatorName } from './layoutRules';
import { tabTitle } from './layoutTexts';

describe('header title', () => {
  it.each([
    ['home', 'Home Dashboard'],
    ['staging', 'Extraction Deck'],
    ['lab', 'Intelligence Lab'],
    ['history', 'History Ledger'],
    ['settings', 'Universal settings'],
    ['elsewhere', 'Universal settings'],
  ])('%s reads %s', (tab, title) => {
    expect(tabTitle(tab)).toBe(title);
  });
});

describe('unit highlight', () => {
  it.each([
    ['selected, on the deck', 7, { id: 7 }, 'staging', true],
    ['selected, on the lab', 7, { id: 7 }, 'lab', false],
    ['another unit selected', 8, { id: 7 }, 'staging', false],
    ['nothing selected', 7, null, 'staging', false],
  ] as const)('%s', (_label, unitId, active, tab, highlighted) => {
    expect(isUnitHighlighted(unitId, active, tab)).toBe(highlighted);
  });
});

describe('footer name', () => {
  it.each([
    [{ name: 'Asha' }, 'Asha'],
    [{ name: '' }, 'Operator'],
    [null, 'Operator'],
  ])('%j reads %s', (user, name) => {
    expect(operatorName(user)).toBe(name);
  });
});

import { describe, expect, it } from 'vitest';
import { accountName, avatarLetter, rateField, rupees } from './accountText';

describe('rupees', () => {
  it.each([
    [12.5, '₹ 12.50'],
    [0, '₹ 0.00'],
    [250, '₹ 250.00'],
    [123.456, '₹ 123.46'],
    [-3, '₹ -3.00'],
    ['9', '₹ —'],
    [null, '₹ —'],
    [undefined, '₹ —'],
    [Number.NaN, '₹ —'],
    [Number.POSITIVE_INFINITY, '₹ —'],
  ])('%j reads %s', (amount, text) => {
    expect(rupees(amount)).toBe(text);
  });
});

describe('avatar letter and name', () => {
  it.each([
    ['a name', { name: 'asha Verma' }, 'A', 'asha Verma'],
    ['an empty name', { name: '' }, 'U', ''],
    ['no name', {}, 'U', ''],
    ['a null name', { name: null }, 'U', ''],
    ['a name that is not text', { name: 42 }, 'U', ''],
    ['no account', null, 'U', ''],
    ['a name starting with an emoji', { name: '😀 Joy' }, '😀', '😀 Joy'],
    ['a right-to-left name', { name: 'فاطمة' }, 'ف', 'فاطمة'],
    ['a lower-case accented name', { name: 'élodie' }, 'É', 'élodie'],
  ])('%s', (_label, user, letter, name) => {
    expect(avatarLetter(user)).toBe(letter);
    expect(accountName(user)).toBe(name);
  });
});

describe('rate fields', () => {
  it.each([
    ['missing', {}, 0.17],
    ['null', { ocr_rate_per_page: null }, 0.17],
    ['zero', { ocr_rate_per_page: 0 }, 0],
    ['a number', { ocr_rate_per_page: 0.3 }, 0.3],
    ['a text', { ocr_rate_per_page: '0.3' }, 0.17],
    ['no account', null, 0.17],
  ])('%s', (_label, user, value) => {
    expect(rateField(user, 'ocr_rate_per_page', 0.17)).toBe(value);
  });
});

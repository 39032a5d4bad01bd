import { describe, expect, it } from 'vitest';
import { downloadsText, installDescription, listedModels, modelId, paidAmount, priceBadge, publisherOf, storedRules } from './marketRules';

describe('paidAmount: only an amount above 0 is paid', () => {
  it.each([
    [49.5, 49.5],
    ['49.5', 49.5],
    [' 12 ', 12],
    [0, null],
    ['0', null],
    [-3, null],
    ['', null],
    ['abc', null],
    [null, null],
    [undefined, null],
    [true, null],
    [Infinity, null],
  ])('%j -> %j', (value, expected) => {
    expect(paidAmount(value)).toBe(expected);
  });
});

describe('modelId: only a model with an id can be asked for', () => {
  it.each([
    ['a number', { id: 202 }, 202],
    ['a number 0', { id: 0 }, 0],
    ['a text', { id: 'mdl-7' }, 'mdl-7'],
    ['no id', {}, null],
    ['null', { id: null }, null],
    ['an empty text', { id: '' }, null],
    ['a blank text', { id: '  ' }, null],
    ['a number that is not finite', { id: Number.NaN }, null],
    ['an object', { id: { n: 1 } }, null],
    ['a truth value', { id: true }, null],
  ])('%s', (_name, model, expected) => {
    expect(modelId(model)).toBe(expected);
  });
});

describe('priceBadge', () => {
  it.each([
    ['owned wins over a price', { is_purchased: true, price: 99 }, { kind: 'owned', text: '✓ Owned' }],
    ['a price as the text 49.5', { is_purchased: false, price: '49.5' }, { kind: 'priced', text: '₹49.50' }],
    ['a numeric price', { price: 120 }, { kind: 'priced', text: '₹120.00' }],
    ['a price of 0', { price: 0 }, { kind: 'free', text: 'Free' }],
    ['no price', {}, { kind: 'free', text: 'Free' }],
    ['a price that is not a number', { price: 'soon' }, { kind: 'free', text: 'Free' }],
  ])('%s', (_name, model, expected) => {
    expect(priceBadge(model)).toEqual(expected);
  });
});

describe('storedRules: compact JSON for anything but a text', () => {
  it.each([
    ['an object', { type: 'array', items: { type: 'object', properties: { A: { type: 'string' } } } }, '{"type":"array","items":{"type":"object","properties":{"A":{"type":"string"}}}}'],
    ['a list', [1, 'two', { three: 3 }], '[1,"two",{"three":3}]'],
    ['null', null, 'null'],
    ['a text, unchanged with its line breaks', '{\n  "type": "array"\n}', '{\n  "type": "array"\n}'],
    ['a text that is not JSON, unchanged', 'not json', 'not json'],
    ['missing rules: nothing to store', undefined, null],
  ])('%s', (_name, rules, expected) => {
    expect(storedRules(rules)).toBe(expected);
  });
});

describe('installDescription', () => {
  it.each([
    ['owned before: re-downloaded, whatever was paid', { name: 'GST Invoice', already_owned: true, price_paid: 49.5 }, '"GST Invoice" re-downloaded free — you already own this model.'],
    ['charged', { name: 'GST Invoice', already_owned: false, price_paid: 49.5 }, '"GST Invoice" added to your Lab. ₹49.50 charged.'],
    ['charged, amount as a text', { name: 'X', price_paid: '7' }, '"X" added to your Lab. ₹7.00 charged.'],
    ['nothing charged', { name: 'PO Lines', already_owned: false, price_paid: 0 }, '"PO Lines" added to your Lab. Free!'],
  ])('%s', (_name, data, expected) => {
    expect(installDescription(data)).toBe(expected);
  });
});

describe('card texts', () => {
  it.each([
    ['ops@halvene.test', 'ops'],
    ['a@b@c', 'a'],
    ['no-at-sign', 'no-at-sign'],
    [undefined, null],
    [42, null],
  ])('publisher of %j', (uploadedBy, expected) => {
    expect(publisherOf(uploadedBy)).toBe(expected);
  });

  it.each([
    [12, '12 ↓'],
    [0, '0 ↓'],
    [undefined, '↓'],
  ])('downloads %j', (downloads, expected) => {
    expect(downloadsText(downloads)).toBe(expected);
  });

  it('lists `data` when it is a list, leaving out entries that are not objects', () => {
    expect(listedModels([{ id: 1 }, null, 'x', { id: 2 }])).toEqual([{ id: 1 }, { id: 2 }]);
    expect(listedModels(undefined)).toEqual([]);
    expect(listedModels({ id: 1 })).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import { localShortDate } from './logicDate';
import { newSampleId, withoutSample, type TrainingSample } from './samples';

const sample = (id: string): TrainingSample => ({ id, pdf: null, excel: null });

describe('samples', () => {
  it.each([
    [0.123456789123, '4fzzzxtll'],
    [0.5, 'i'],
  ])('the id of random %s is the first nine base-36 digits after the point', (random, expected) => {
    expect(newSampleId(() => random)).toBe(expected);
  });

  it('draws ids of up to nine characters of 0-9 and a-z', () => {
    for (let i = 0; i < 200; i += 1) expect(newSampleId()).toMatch(/^[0-9a-z]{1,9}$/);
  });

  it.each([
    ['removes the named sample', ['a', 'b', 'c'], 'b', ['a', 'c']],
    ['never removes the last one', ['a'], 'a', ['a']],
    ['an unknown id changes nothing', ['a', 'b'], 'x', ['a', 'b']],
  ])('%s', (_name, ids, remove, expected) => {
    expect(withoutSample(ids.map(sample), remove).map((s) => s.id)).toEqual(expected);
  });
});

describe('localShortDate', () => {
  it.each([
    ['UTC evening is the next day in Kolkata', '2025-01-31 20:30:00', 'Asia/Kolkata', 'en-US', '2/1/2025'],
    ['UTC morning is the day before in Los Angeles', '2025-02-01 03:00:00', 'America/Los_Angeles', 'en-US', '1/31/2025'],
    ['the locale decides the form', '2025-01-31 12:00:00', 'UTC', 'en-GB', '31/01/2025'],
    ['a text that is no timestamp is shown as stored', 'yesterday', 'UTC', 'en-US', 'yesterday'],
  ])('%s', (_name, createdAt, timeZone, locale, expected) => {
    expect(localShortDate(createdAt, { timeZone, locale })).toBe(expected);
  });
});

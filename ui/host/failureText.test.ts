import { describe, expect, it } from 'vitest';
import { failureText } from './failureText';

describe('failureText', () => {
  it.each([
    ['an error', new Error('disk full'), undefined, 'disk full'],
    ['an error, with a fallback', new Error('disk full'), 'Unknown', 'disk full'],
    ['an error without a message', new Error(''), undefined, ''],
    ['an error without a message, with a fallback', new Error(''), 'Unknown', 'Unknown'],
    ['a bare text from the host', 'database is locked', 'Unknown', 'database is locked'],
    ['an empty text', '', undefined, ''],
    ['an empty text, with a fallback', '', 'Unknown', 'Unknown'],
    ['anything else', 42, undefined, '42'],
    ['anything else, with a fallback', null, 'Unknown', 'Unknown'],
  ])('%s', (_label, error, fallback, expected) => {
    expect(failureText(error, fallback)).toBe(expected);
  });
});

import { describe, expect, it } from 'vitest';
import type { HistoryRow } from '../../data/localDatabase';
import {
  answerContent,
  extractionPrompt,
  fallbackRows,
  logicRulesOf,
  rebuildRows,
  rowsOf,
  shownMessage,
  stageFiles,
  storedPdfName,
  storedResultPath,
  storedResultsOf,
  storedRowsOf,
  unitsConsumed,
  unstageFile,
  withoutRecorded,
} from './rules';
import { PROCESS_FAILED, PROMPT_GENERIC, PROMPT_WITH_LOGIC, RUN_FAILED_FALLBACK } from './texts';

const file = (name: string, type: string) => ({ name, type });

describe('stageFiles', () => {
  it.each([
    ['two PDFs and a picture: the PDFs in drop order', [], [file('a.pdf', 'application/pdf'), file('p.png', 'image/png'), file('b.pdf', 'application/pdf')], ['a.pdf', 'b.pdf']],
    ['the same PDF twice stands twice', [file('a.pdf', 'application/pdf')], [file('a.pdf', 'application/pdf')], ['a.pdf', 'a.pdf']],
    ['a PDF without its extension (no type) is left out', [], [file('scan', ''), file('x.PDF', 'application/pdf')], ['x.PDF']],
    ['a folder (no type) is left out', [], [file('folder', '')], []],
    ['a near type is not the type', [], [file('a.pdf', 'application/pdf; charset=binary'), file('b', 'application/x-pdf')], []],
    ['appended after what is staged', [file('z.pdf', 'application/pdf')], [file('a.pdf', 'application/pdf')], ['z.pdf', 'a.pdf']],
  ])('%s', (_label, staged, given, expected) => {
    expect(stageFiles(staged, given).map((f) => f.name)).toEqual(expected);
  });
});

describe('unstageFile', () => {
  it.each([
    ['entry 2 of 3 (position 1): the third moves up', ['a', 'b', 'c'], 1, ['a', 'c']],
    ['the first of two equal entries', ['a', 'a'], 0, ['a']],
    ['the last entry', ['a', 'b'], 1, ['a']],
    ['a position past the end changes nothing', ['a'], 3, ['a']],
  ])('%s', (_label, staged, position, expected) => {
    expect(unstageFile(staged, position)).toEqual(expected);
  });
});

describe('withoutRecorded', () => {
  const a = { name: 'a.pdf' };
  const aAgain = { name: 'a.pdf' };
  const b = { name: 'b.pdf' };
  it.each([
    ['the recorded file leaves; the rest keep their order', [a, b], a, [b]],
    ['of a file staged twice only the entry that was sent leaves', [a, aAgain, b], aAgain, [a, b]],
    ['the same object twice: its first entry leaves', [a, b, a], a, [b, a]],
    ['a file removed from the list meanwhile changes nothing', [b], a, [b]],
  ])('%s', (_label, staged, recorded, expected) => {
    const left = withoutRecorded(staged, recorded);
    expect(left).toHaveLength(expected.length);
    left.forEach((entry, i) => expect(entry).toBe(expected[i]));
  });
});

describe('storedRowsOf', () => {
  it.each([
    ['an object with a bracket in a text is one row', '{"Vendor_Name":"ACME [India]","Total_Amount":"5.00"}', [{ Vendor_Name: 'ACME [India]', Total_Amount: '5.00' }]],
    ['an object holding an array value stays one object', '{"items":[1,2],"total":"3"}', [{ items: [1, 2], total: '3' }]],
    ['an array gives its elements', '[{"a":"1"},{"a":"[2]"}]', [{ a: '1' }, { a: '[2]' }]],
    ['a fenced array is cleaned first', '```json\n[{"a":"1"}]\n```', [{ a: '1' }]],
    ['a number is one row', '42', [42]],
    ['prose around an array is cut to the array', 'Rows:\n[{"a":"1"}]\nDone.', [{ a: '1' }]],
    ['an empty array gives nothing', '[]', []],
  ])('%s', (_label, stored, rows) => {
    expect(storedRowsOf(stored)).toEqual(rows);
  });

  it.each([
    ['prose around an object whose cut is no JSON', 'Here: {"a":"[x]"} ok'],
    ['two separate arrays', '[1] and [2]'],
    ['nothing JSON', 'no rows'],
  ])('throws for %s', (_label, stored) => {
    expect(() => storedRowsOf(stored)).toThrow();
  });
});

describe('extractionPrompt', () => {
  it.each([
    ['without a logic: the generic request', '', PROMPT_GENERIC],
    ['with a logic: two line feeds, SCHEMA:, one line feed, the rules as stored', '{\n  "type": "array"\n}', `${PROMPT_WITH_LOGIC}\n\nSCHEMA:\n{\n  "type": "array"\n}`],
    ['rules of blanks are rules', ' ', `${PROMPT_WITH_LOGIC}\n\nSCHEMA:\n `],
  ])('%s', (_label, rules, expected) => {
    expect(extractionPrompt(rules)).toBe(expected);
  });

  it('spells the two fixed texts out', () => {
    expect(PROMPT_GENERIC).toBe('Extract all key data from this document into a structured JSON array of objects suitable for a spreadsheet.');
    expect(PROMPT_WITH_LOGIC).toBe(
      'Apply this specific extraction logic (JSON Schema) to the document. Return ONLY a raw JSON array of objects representing the rows to be added to a spreadsheet.',
    );
  });
});

describe('logicRulesOf', () => {
  const logics = [
    { id: 3, json_rules: '{"a":1}' },
    { id: 4, json_rules: '' },
  ];
  it.each([
    ['no logic named', null, ''],
    ['the named logic', 3, '{"a":1}'],
    ['a deleted logic', 9, ''],
    ['a logic with empty rules', 4, ''],
  ])('%s', (_label, id, expected) => {
    expect(logicRulesOf(id, logics)).toBe(expected);
  });
});

describe('unitsConsumed', () => {
  it.each([
    ['the token count', { usage: { total_tokens: 812 } }, 812],
    ['no usage', {}, 1000],
    ['usage null', { usage: null }, 1000],
    ['no total_tokens', { usage: {} }, 1000],
    ['total_tokens null', { usage: { total_tokens: null } }, 1000],
    ['total_tokens 0', { usage: { total_tokens: 0 } }, 1000],
    ['total_tokens as text is not converted', { usage: { total_tokens: '500' } }, 1000],
    ['usage that is not an object', { usage: 7 }, 1000],
  ])('%s', (_label, reply, expected) => {
    expect(unitsConsumed(reply)).toBe(expected);
  });
});

describe('answerContent', () => {
  it.each([
    ['the first choice’s text', { choices: [{ message: { content: '[1]' } }] }, '[1]'],
    ['a success with an error beside it is a success', { choices: [{ message: { content: 'x' } }], error: 'e' }, 'x'],
  ])('%s', (_label, reply, expected) => {
    expect(answerContent(reply)).toBe(expected);
  });

  it.each([
    ['error without choices: the error', { error: 'Insufficient balance.' }, 'Insufficient balance.'],
    ['message without error', { message: 'Try later.' }, 'Try later.'],
    ['error before message', { error: 'E', message: 'M' }, 'E'],
    ['empty choices, no texts', { choices: [] }, PROCESS_FAILED],
    ['a null first choice', { choices: [null], error: 'E' }, 'E'],
    ['an answer that is not an object', 42, PROCESS_FAILED],
    ['an empty error falls to the message', { error: '', message: 'M' }, 'M'],
  ])('fails: %s', (_label, reply, text) => {
    expect(() => answerContent(reply)).toThrow(new Error(text));
  });

  it.each([
    ['no message', { choices: [{}] }],
    ['content that is a number', { choices: [{ message: { content: 5 } }] }],
    ['content that is an array', { choices: [{ message: { content: ['a'] } }] }],
  ])('a first choice without text content is a type error: %s', (_label, reply) => {
    expect(() => answerContent(reply)).toThrow(TypeError);
  });
});

describe('rowsOf', () => {
  it.each([
    ['an array gives its elements', [{ a: 1 }, { a: 2 }], [{ a: 1 }, { a: 2 }]],
    ['an empty array gives none', [], []],
    ['an object gives itself', { a: 1 }, [{ a: 1 }]],
    ['a number gives itself', 7, [7]],
    ['null gives itself', null, [null]],
  ])('%s', (_label, value, expected) => {
    expect(rowsOf(value)).toEqual(expected);
  });
});

describe('stored names', () => {
  it.each([
    [1734430000123, 'invoice.pdf', '1734430000123_invoice.pdf'],
    [1, '.hidden.pdf', '1_.hidden.pdf'],
    [1734430000123, 'a b "c" 🧾 %20.pdf', '1734430000123_a b "c" 🧾 %20.pdf'],
  ])('%s and %s', (millis, name, expected) => {
    expect(storedPdfName(millis, name)).toBe(expected);
    expect(storedResultPath(`/d/${expected}`)).toBe(`/d/${expected}.json`);
  });
});

const historyRow = (id: number, project_id: number, status: string, result_save_path: string | null): HistoryRow => ({
  id,
  project_id,
  filename: `f${id}.pdf`,
  status,
  units_consumed: 1,
  file_save_path: null,
  result_save_path,
  created_at: '2026-01-01 00:00:00',
  project_name: 'U',
});

describe('storedResultsOf', () => {
  it.each([
    ['the unit’s rows in the store’s order (newest first)', [historyRow(3, 1, 'Completed', '/c'), historyRow(2, 2, 'Completed', '/x'), historyRow(1, 1, 'Completed', '/a')], ['/c', '/a']],
    ['rows of other statuses are left out', [historyRow(1, 1, 'Failed', '/a'), historyRow(2, 1, 'completed', '/b')], []],
    ['rows without a path are left out', [historyRow(1, 1, 'Completed', null), historyRow(2, 1, 'Completed', ''), historyRow(3, 1, 'Completed', '/c')], ['/c']],
    ['no history', [], []],
  ])('%s', (_label, history, expected) => {
    expect(storedResultsOf(history, 1)).toEqual(expected);
  });
});

describe('rebuild decisions', () => {
  it.each([
    ['gathered rows are sent whole', [{ b: 1 }, { a: 1 }], [{ c: 1 }], [{ b: 1 }, { a: 1 }]],
    ['nothing gathered: this run’s rows', [], [{ c: 1 }], [{ c: 1 }]],
    ['nothing gathered, no run rows: no call', [], [], null],
    ['gathered rows without run rows', [{ a: 1 }], [], [{ a: 1 }]],
  ])('%s', (_label, unitRows, runRows, expected) => {
    expect(rebuildRows(unitRows, runRows)).toEqual(expected);
  });

  it.each([
    ['a failed rebuild falls back on this run’s rows', [{ c: 1 }], [{ c: 1 }]],
    ['no run rows: no fallback call', [], null],
  ])('%s', (_label, runRows, expected) => {
    expect(fallbackRows(runRows)).toEqual(expected);
  });
});

describe('shownMessage', () => {
  it.each([
    ['an error’s message', new Error('Failed to fetch'), 'Failed to fetch'],
    ['a bare text from the shell', 'disk I/O error', RUN_FAILED_FALLBACK],
    ['an error without a message', new Error(''), RUN_FAILED_FALLBACK],
    ['nothing', undefined, RUN_FAILED_FALLBACK],
    ['null', null, RUN_FAILED_FALLBACK],
  ])('%s', (_label, error, expected) => {
    expect(shownMessage(error, RUN_FAILED_FALLBACK)).toBe(expected);
  });
});

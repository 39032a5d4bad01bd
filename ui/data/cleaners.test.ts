import { describe, expect, it } from 'vitest';
import { cutJsonArray, cutJsonObject, stripCodeFences } from './cleaners';

const F = '```';

describe('stripCodeFences', () => {
  it.each([
    ['text without fences is only trimmed', '  [1, 2]\n', '[1, 2]'],
    ['json fence, line feed, array, line feed, closing fence', `${F}json\n[{"a":1}]\n${F}`, '[{"a":1}]'],
    ['a line feed before the json fence is trimmed away', `\n${F}json\n[1]\n${F}`, '[1]'],
    ['a sentence before a fenced array keeps one line feed', `Here you go:\n${F}json\n[1]\n${F}`, 'Here you go:\n[1]'],
    ['json fence straight onto the array, closing fence straight after', `${F}json[1]${F}`, '[1]'],
    ['JSON in capitals loses only the backticks', `${F}JSON\n[1]\n${F}`, 'JSON\n[1]'],
    ['another language loses only the backticks', `${F}python\nprint(1)\n${F}`, 'python\nprint(1)'],
    ['json fence with CR LF keeps the CR LF, trimmed when leading', `${F}json\r\n[1]`, '[1]'],
    ['CR LF before a closing fence keeps the CR, trimmed when ending', `[1]\r\n${F}`, '[1]'],
    ['a CR kept inside the text stays', `a\r\n${F}b`, 'a\rb'],
    ['four backticks lose the first three', `${F}\`x`, '`x'],
    ['backticks inside a JSON string value are removed too', `["a${F}b"]`, '["ab"]'],
    ['a plain fence without a language', `${F}\n[1]\n${F}`, '[1]'],
    ['removals do not join neighbours into a new fence', `a\`\n${F}\`\`b`, 'a```b'],
    ['a line feed before ```json stays in the middle', `a\n${F}json\nb`, 'a\nb'],
    ['json fence with no line feed after it keeps the next character', `${F}jsonx`, 'x'],
    ['an empty text', '', ''],
    ['only fences', `${F}json\n${F}`, ''],
    ['Unicode spaces, no-break space and BOM are trimmed', '\u00a0\ufeff\u2028\u3000[1]\u2029\u000b\f\t', '[1]'],
    ['json in mixed case is not an opening json fence', `${F}Json\n1`, 'Json\n1'],
  ])('%s', (_name, input, expected) => {
    expect(stripCodeFences(input)).toBe(expected);
  });
});

describe('cutJsonArray', () => {
  it.each([
    ['prose around an array', 'Rows: [1, 2] done', '[1, 2]'],
    ['the last "]" before the first "["', 'a ] b [ c', 'a ] b [ c'],
    ['two separate arrays give everything between', '[1] and [2]', '[1] and [2]'],
    ['neither bracket', '{"a": 1}', '{"a": 1}'],
    ['only an opening bracket', '  [1, 2 ', '  [1, 2 '],
    ['does not trim inside the cut', '[ 1 ]  ', '[ 1 ]'],
    ['does not trim an uncut text', '  x  ', '  x  '],
    ['nested arrays keep the outermost', 'x [[1], [2]] y', '[[1], [2]]'],
  ])('%s', (_name, input, expected) => {
    expect(cutJsonArray(input)).toBe(expected);
  });
});

describe('cutJsonObject', () => {
  it.each([
    ['a fenced object loses the fences only', `${F}json\n{"type": "array"}\n${F}`, '{"type": "array"}'],
    ['prose around an object', 'Schema: {"a": {"b": 1}} end', '{"a": {"b": 1}}'],
    ['fences inside the cut stay', `{"a": "${F}"}`, `{"a": "${F}"}`],
    ['no braces falls back to stripCodeFences', `${F}json\n[1]\n${F}`, '[1]'],
    ['the last "}" before the first "{" falls back too', ` } x { `, '} x {'],
    ['an empty text', '', ''],
  ])('%s', (_name, input, expected) => {
    expect(cutJsonObject(input)).toBe(expected);
  });
});

import { describe, expect, it } from 'vitest';
import { trainingPrompt } from './trainingPrompt';

// Written out apart from the code, as the service must receive it.
const OPENING = 'Analyze this document and the reference requirements. ';
const DEMAND =
  'Generate a structured extraction logic (JSON Schema) that describes a flat array of objects representing rows to be added to a spreadsheet. The schema MUST have "type": "array" at the top level, with "items" of type "object" defining the columns as properties matching the target keys exactly. Focus on high accuracy and clear column headers. Return ONLY the JSON Schema code.';

describe('trainingPrompt', () => {
  it.each([
    [
      'headers present: listed bare, comma and blank between',
      ['Date', 'Vendor', '42'],
      'sample.xlsx',
      `${OPENING}The target output format MUST extract exactly the following column headers: [Date, Vendor, 42]. Please design the JSON Schema matching these column keys exactly. ${DEMAND}`,
    ],
    [
      'headers holding commas and blanks stay as they are',
      ['Name, Last', 'Total Due'],
      'sample.xlsx',
      `${OPENING}The target output format MUST extract exactly the following column headers: [Name, Last, Total Due]. Please design the JSON Schema matching these column keys exactly. ${DEMAND}`,
    ],
    [
      'no headers: the spreadsheet named in double quotes',
      [],
      'March ledger.csv',
      `${OPENING}The target output format is defined by the reference file: "March ledger.csv". ${DEMAND}`,
    ],
    [
      'a file name with quotes and blanks is put in as it is',
      [],
      ' odd "name".xls',
      `${OPENING}The target output format is defined by the reference file: " odd "name".xls". ${DEMAND}`,
    ],
  ])('%s', (_name, headers, fileName, expected) => {
    expect(trainingPrompt(headers, fileName)).toBe(expected);
  });

  it('holds no line break', () => {
    expect(trainingPrompt(['A'], 'a.csv')).not.toMatch(/[\r\n]/);
  });
});

import { PROMPT_DEMAND, PROMPT_FILE_BEFORE, PROMPT_HEADERS_AFTER, PROMPT_HEADERS_BEFORE, PROMPT_OPENING } from './texts';

// The instruction sent with the sample PDF: the spreadsheet's headers when
// it gave any (bare, comma-separated), else its file name, then the demand
// for a flat-row JSON Schema.
export function trainingPrompt(headers: readonly string[], spreadsheetName: string): string {
  const hint =
    headers.length > 0
      ? `${PROMPT_HEADERS_BEFORE}${headers.join(', ')}${PROMPT_HEADERS_AFTER}`
      : `${PROMPT_FILE_BEFORE}"${spreadsheetName}". `;
  return `${PROMPT_OPENING}${hint}${PROMPT_DEMAND}`;
}

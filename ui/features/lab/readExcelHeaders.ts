import type { HeaderAnswer } from './headerWorker';
import { SPREADSHEET_READER_BROKE, SPREADSHEET_TOO_LARGE, SPREADSHEET_TOO_SLOW } from './texts';

// A picked spreadsheet is outside input, read by a large parser: it is read
// in a worker of its own, which is ended after its answer, or after
// READ_LIMIT_MS, so that a crafted file can neither reach the page's objects
// nor hold the page. A file above SIZE_LIMIT_BYTES is not read at all.
export const READ_LIMIT_MS = 5_000;
export const SIZE_LIMIT_BYTES = 50 * 1024 * 1024;

function isHeaderList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((h) => typeof h === 'string');
}

// The column headers of a chosen spreadsheet, as the worker hands them back.
// Fails with the reader's own text, or with one of the limits' texts.
export async function readExcelHeaders(file: File): Promise<string[]> {
  if (file.size > SIZE_LIMIT_BYTES) throw new Error(SPREADSHEET_TOO_LARGE);
  // Imported on first use: the worker carries SheetJS, and only a training
  // needs it, not every module that merely imports the Lab. The build still
  // inlines it into the one script.
  const { default: HeaderWorker } = await import('./headerWorker?worker&inline');
  return new Promise<string[]>((resolve, reject) => {
    const worker = new HeaderWorker();
    let settled = false;
    const settle = (outcome: { headers: string[] } | { error: string }) => {
      if (settled) return;
      settled = true;
      clearTimeout(limit);
      worker.terminate();
      if ('headers' in outcome) resolve(outcome.headers);
      else reject(new Error(outcome.error));
    };
    const limit = setTimeout(() => settle({ error: SPREADSHEET_TOO_SLOW }), READ_LIMIT_MS);
    worker.onmessage = (event: MessageEvent<HeaderAnswer>) => {
      const answer: unknown = event.data;
      if (typeof answer === 'object' && answer !== null && 'headers' in answer && isHeaderList(answer.headers)) {
        settle({ headers: [...answer.headers] });
      } else if (typeof answer === 'object' && answer !== null && 'error' in answer && typeof answer.error === 'string' && answer.error !== '') {
        settle({ error: answer.error });
      } else {
        settle({ error: SPREADSHEET_READER_BROKE });
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      settle({ error: event.message || SPREADSHEET_READER_BROKE });
    };
    worker.onmessageerror = () => settle({ error: SPREADSHEET_READER_BROKE });
    worker.postMessage(file);
  });
}

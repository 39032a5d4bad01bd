// The spreadsheet worker: one per read. It gets the chosen file, reads it
// here, away from the page, and answers once with the header texts or a
// failure text, nothing more.
import { failureText } from '../../host/failureText';
import { workbookHeaders } from './sheetHeaders';

export type HeaderAnswer = { headers: string[] } | { error: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Blob>) => void) | null;
  postMessage(answer: HeaderAnswer): void;
};

scope.onmessage = async (event) => {
  try {
    const bytes = new Uint8Array(await event.data.arrayBuffer());
    scope.postMessage({ headers: workbookHeaders(bytes) });
  } catch (error) {
    scope.postMessage({ error: failureText(error) });
  }
};

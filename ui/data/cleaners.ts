// The model is asked for bare JSON but may wrap it in Markdown fences or
// surround it with prose. These cleaners only cut text; the callers parse the
// result and report a parse failure themselves.

const FENCE = '```';
const JSON_FENCE = '```json';

// White space that trimming removes: String.prototype.trim covers tab, line
// feed, vertical tab, form feed, carriage return, space, no-break space, the
// byte order mark, the line and paragraph separators and every Unicode space
// separator.

// Removes every code fence in one left-to-right scan and trims the result.
// Removed characters are never scanned again, so the text on either side of
// a removal never joins into a new fence. Every fence starts with a backtick,
// so the scan jumps from one backtick to the next: a rebuild cleans every
// stored answer of a unit.
export function stripCodeFences(text: string): string {
  const kept: string[] = [];
  let keptFrom = 0;
  let i = 0;
  const cut = (at: number, length: number) => {
    kept.push(text.slice(keptFrom, at));
    i = at + length;
    keptFrom = i;
  };
  for (let at = text.indexOf('`'); at !== -1; at = text.indexOf('`', i)) {
    if (text.startsWith(JSON_FENCE, at)) {
      cut(at, text[at + JSON_FENCE.length] === '\n' ? JSON_FENCE.length + 1 : JSON_FENCE.length);
    } else if (text.startsWith(FENCE, at)) {
      // A line feed right before a plain fence goes with it, unless an
      // earlier removal took it already.
      if (at > i && text[at - 1] === '\n') cut(at - 1, 1 + FENCE.length);
      else cut(at, FENCE.length);
    } else {
      i = at + 1;
    }
  }
  kept.push(text.slice(keptFrom));
  return kept.join('').trim();
}

// The text from the first "[" through the last "]", or the text unchanged
// when there is no such pair. Does not trim.
export function cutJsonArray(text: string): string {
  const first = text.indexOf('[');
  const last = text.lastIndexOf(']');
  return first !== -1 && last > first ? text.slice(first, last + 1) : text;
}

// The text from the first "{" through the last "}" untouched, or, when there
// is no such pair, the text without its fences.
export function cutJsonObject(text: string): string {
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  return first !== -1 && last > first ? text.slice(first, last + 1) : stripCodeFences(text);
}

// The stand-in's "model": deterministic answers drawn from a PDF's text.
// Rows come from "Label: value" lines, one row per page that holds any;
// a schema comes from the column headers a training prompt names.
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** The PDF's text, one entry per page (poppler's pdftotext). Fails on bytes that are no PDF. */
export async function pdfPages(bytes) {
  const folder = await mkdtemp(join(tmpdir(), 'stand-in-'));
  try {
    const file = join(folder, 'document.pdf');
    await writeFile(file, bytes);
    const text = await new Promise((resolve, reject) =>
      execFile('pdftotext', ['-q', '-enc', 'UTF-8', file, '-'], { maxBuffer: 64 << 20 }, (error, stdout) =>
        error ? reject(new Error('The document could not be read.')) : resolve(stdout),
      ),
    );
    return text.split('\f').filter((page) => page.trim() !== '');
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

/** [[label, value], ...] of the "Label: value" lines of one page, in text order. */
export function labelledValues(page) {
  const pairs = [];
  for (const line of page.split('\n')) {
    const m = /^\s*([^:]{1,60}?)\s*:\s*(.*?)\s*$/.exec(line);
    if (m && m[1] !== '' && m[2] !== '') pairs.push([m[1], m[2]]);
  }
  return pairs;
}

const squash = (text) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

// A label fills a property when their letters agree, or when one holds the
// other (a "Date" line fills Document_Date; "Total" fills Total_Amount).
function findValue(pairs, property) {
  const key = squash(property);
  const exact = pairs.find(([label]) => squash(label) === key);
  if (exact) return exact[1];
  const loose = pairs.find(([label]) => {
    const l = squash(label);
    return l.length >= 3 && (key.includes(l) || l.includes(key));
  });
  return loose ? loose[1] : '';
}

/** The properties a logic names, in order: items.properties of an array schema, else properties. */
export function schemaProperties(schema) {
  const properties = schema?.items?.properties ?? schema?.properties;
  return properties && typeof properties === 'object' ? Object.keys(properties) : [];
}

/**
 * The logic's JSON text after "SCHEMA:" in an extraction prompt, parsed; null
 * for the generic prompt. Multipart form fields arrive with CRLF line breaks.
 */
export function promptSchema(prompt) {
  const m = /SCHEMA:\r?\n/.exec(prompt);
  if (!m) return null;
  try {
    return JSON.parse(prompt.slice(m.index + m[0].length));
  } catch {
    return {};
  }
}

/** The rows of a document: with a logic its properties filled from the text ("" when absent), else every labelled value. */
export function extractRows(pages, schema) {
  const rows = [];
  for (const page of pages) {
    const pairs = labelledValues(page);
    if (pairs.length === 0) continue;
    if (schema) {
      rows.push(Object.fromEntries(schemaProperties(schema).map((p) => [p, findValue(pairs, p)])));
    } else {
      rows.push(Object.fromEntries(pairs));
    }
  }
  return rows;
}

/** The column headers a training prompt lists ("... column headers: [A, B]. Please ..."), or []. */
export function promptHeaders(prompt) {
  const m = /column headers: \[(.*?)\]\. Please design/s.exec(prompt);
  return m ? m[1].split(', ').filter((h) => h !== '') : [];
}

/**
 * The text of a flat-row JSON Schema with one text property per column, two
 * spaces deep. Written by hand so that the columns keep their order even when
 * a header looks like a number (an object would put "42" first).
 */
export function schemaTextFor(columns) {
  const q = JSON.stringify;
  const property = (c) =>
    `      ${q(c)}: {\n        "type": "string",\n        "description": ${q(`Value of the ${c} column`)}\n      }`;
  return [
    '{',
    '  "$schema": "http://json-schema.org/draft-07/schema#",',
    '  "type": "array",',
    '  "items": {',
    '    "type": "object",',
    `    "properties": {\n${columns.map(property).join(',\n')}\n    },`,
    `    "required": [${columns.map(q).join(', ')}]`,
    '  }',
    '}',
  ].join('\n');
}

/** Training: the schema of the named headers, else of the labels the document itself holds. */
export function trainedSchemaText(pages, prompt) {
  const headers = promptHeaders(prompt);
  if (headers.length > 0) return schemaTextFor(headers);
  const labels = [...new Set(pages.flatMap((p) => labelledValues(p).map(([label]) => label)))];
  return schemaTextFor(labels.length > 0 ? labels : ['Content']);
}

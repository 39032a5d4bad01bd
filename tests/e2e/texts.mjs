// The browser suites compare what the page shows with the interface's own
// texts: each feature keeps its texts in one TypeScript module, read here
// through the TypeScript compiler (type-only imports drop out).
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import ts from 'typescript';

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');

export async function loadTexts(file) {
  const source = readFileSync(join(sourceDir, file), 'utf8');
  const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
  if (/^\s*import\s/m.test(outputText)) throw new Error(`${file} imports at run time; a texts module must stand alone`);
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);
}

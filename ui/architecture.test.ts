import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

// Who may import whom inside the interface. `app/` composes everything; a
// feature reaches only the layers below it and never another feature; the
// store and the service client reach only the host bridge; the bridge
// stands alone.
const ALLOWED: Record<string, string[]> = {
  app: ['app', 'features', 'data', 'host', 'components'],
  features: ['data', 'host', 'components'],
  data: ['data', 'host'],
  host: ['host'],
  components: ['components'],
};

const UI = import.meta.dirname;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

// The layer of a file, and for a feature its own folder.
function placeOf(file: string): { layer: string; feature?: string } {
  const [layer, feature] = relative(UI, file).split(sep);
  return layer === 'features' ? { layer, feature } : { layer };
}

function relativeImports(text: string): string[] {
  const specs = [...text.matchAll(/(?:from\s+|import\s*\(\s*|import\s+|vi\.mock\(\s*)['"](\.{1,2}\/[^'"]+)['"]/g)];
  return specs.map((m) => m[1]);
}

function violates(file: string, spec: string): boolean {
  const target = resolve(dirname(file), spec);
  if (!target.startsWith(UI + sep)) return false;
  const from = placeOf(file);
  const to = placeOf(target);
  if (from.layer === 'features' && to.layer === 'features') return to.feature !== from.feature;
  return !(ALLOWED[from.layer] ?? []).includes(to.layer);
}

function forbiddenImports(files: string[]): string[] {
  return files.flatMap((file) =>
    relativeImports(readFileSync(file, 'utf8'))
      .filter((spec) => violates(file, spec))
      .map((spec) => `${relative(UI, file)} -> ${spec}`),
  );
}

describe('interface layers', () => {
  const files = sourceFiles(UI).filter((f) => ['app', 'features', 'data', 'host', 'components'].includes(placeOf(f).layer));

  it('finds the layers it checks', () => {
    for (const layer of ['app', 'features', 'data', 'host']) expect(files.some((f) => placeOf(f).layer === layer)).toBe(true);
  });

  it('keeps every import within what its layer may reach', () => {
    expect(forbiddenImports(files)).toEqual([]);
  });

  it.each([
    ['a feature importing another feature', 'features/units/x.ts', '../home/y'],
    ['a feature importing the root', 'features/home/x.ts', '../../app/App'],
    ['the store importing a feature', 'data/x.ts', '../features/home/y'],
    ['the bridge importing the store', 'host/x.ts', '../data/localDatabase'],
  ])('refuses %s', (_label, file, spec) => {
    expect(violates(join(UI, file), spec)).toBe(true);
  });

  it.each([
    ['a feature importing its own module', 'features/units/x.ts', './y'],
    ['a feature importing the store', 'features/units/x.ts', '../../data/localDatabase'],
    ['the root importing a feature', 'app/App.tsx', '../features/home/y'],
  ])('allows %s', (_label, file, spec) => {
    expect(violates(join(UI, file), spec)).toBe(false);
  });
});

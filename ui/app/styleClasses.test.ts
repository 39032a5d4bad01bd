import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

// The theme defines only the palette's shades, so a colour class naming any
// other shade compiles to nothing and silently draws nothing. These checks
// read the class names the views write against the theme in index.css.
const UI = join(import.meta.dirname, '..');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// Every family of the framework's default palette: a class may name any of
// them, and only the theme's shades draw.
const FAMILIES =
  'slate|gray|zinc|neutral|stone|red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose';
const COLOUR_CLASS = new RegExp(
  `(?<![\\w-])(?:[a-z-]+:)*(?:bg|text|border(?:-[trblxy])?|from|via|to|shadow|ring|ring-offset|outline|fill|stroke|decoration|divide|placeholder|caret|accent)-((?:${FAMILIES})-\\d{2,3}|white|black)(?:/\\d+)?(?![\\w-])`,
  'g',
);
const TRACKING_CLASS = /(?<![\w-])(?:[a-z-]+:)*tracking-\[(-?[\d.]+)em\](?![\w-])/g;

const theme = readFileSync(join(UI, 'app/index.css'), 'utf8');
const themeColours = new Set([...theme.matchAll(/--color-([a-z]+(?:-\d+)?):/g)].map((m) => m[1]));

// [file, class, colour] for every colour class of the sources.
function colourClasses(): Array<[string, string, string]> {
  return sourceFiles(UI).flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(COLOUR_CLASS)].map((m): [string, string, string] => [relative(UI, file), m[0], m[1]]),
  );
}

describe('style classes', () => {
  it('the theme holds the palette', () => {
    expect(themeColours.has('indigo-600')).toBe(true);
    expect(themeColours.has('violet-50')).toBe(false);
  });

  it.each([
    ['a palette shade', 'bg-indigo-50', []],
    ['a palette shade at an opacity, behind variants', 'md:hover:shadow-violet-200/40', []],
    ['a shade the palette lacks', 'to-violet-50', ['violet-50']],
    ['a family the palette lacks', 'text-sky-500', ['sky-500']],
    ['words that merely look alike', 'data-testid="tab-lab" to-do-list', []],
  ])('the check finds %s', (_name, text, missing) => {
    const found = [...text.matchAll(COLOUR_CLASS)].map((m) => m[1]).filter((c) => !themeColours.has(c));
    expect(found).toEqual(missing);
  });

  it('every colour class names a shade of the theme', () => {
    const classes = colourClasses();
    expect(classes.length).toBeGreaterThan(100);
    expect(classes.filter(([, , colour]) => !themeColours.has(colour))).toEqual([]);
  });

  it('no letter spacing is wider than the widest, 0.1 em', () => {
    const wide = sourceFiles(UI).flatMap((file) =>
      [...readFileSync(file, 'utf8').matchAll(TRACKING_CLASS)].filter((m) => Number(m[1]) > 0.1).map((m) => [relative(UI, file), m[0]]),
    );
    expect(wide).toEqual([]);
  });
});

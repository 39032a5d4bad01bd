import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

// The settings are compiled in: CMake writes them to one JSON file and names
// it in TESSARINE_UI_SETTINGS. A plain `vitest` run falls back to the
// default build folder's copy.
const settingsFile = process.env.TESSARINE_UI_SETTINGS ?? resolve(import.meta.dirname, 'build/ui-settings.json');
const settings = JSON.parse(readFileSync(settingsFile, 'utf8')) as Record<string, string>;

const escapeAttribute = (text: string) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

export default defineConfig({
  root: resolve(import.meta.dirname, 'ui'),
  publicDir: resolve(import.meta.dirname, 'assets/web'),
  base: '/',
  plugins: [
    react(),
    tailwindcss(),
    {
      // The page links the web-font style sheet itself so that it is in the
      // served page from the first byte. The link never holds up the first
      // paint: it loads as a print sheet and switches to all media once
      // there, so a slow or unreachable font host costs nothing (the fonts
      // are in the style sheet anyway). No setting, no link.
      name: 'tessarine-page-settings',
      transformIndexHtml: (html) =>
        html.replace(
          /\s*<link rel="stylesheet" href="%WEB_FONT_STYLESHEET_URL%" \/>/,
          settings.WEB_FONT_STYLESHEET_URL
            ? `\n    <link rel="stylesheet" href="${escapeAttribute(settings.WEB_FONT_STYLESHEET_URL)}" media="print" onload="this.media='all'" />`
            : '',
        ),
    },
  ],
  define: {
    __TESSARINE_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    // Exactly one script and one style sheet: the host embeds four files.
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    // The fonts go into the style sheet; nothing else is inlined.
    assetsInlineLimit: (file) => file.endsWith('.woff2'),
    sourcemap: false,
    // The one script carries the spreadsheet worker (SheetJS) inline.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      // ASCII only (other characters as escapes): a script with a single
      // character beyond Latin-1 is held by the engine at two bytes a
      // character, the inline worker's text included.
      output: { codeSplitting: false, assetFileNames: 'assets/index-[hash][extname]', charset: 'ascii' },
    },
  },
});

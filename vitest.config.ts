import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      root: import.meta.dirname,
      include: ['ui/**/*.test.{ts,tsx}'],
      environment: 'jsdom',
      // A glob that matches nothing is a broken suite, not a passing one.
      passWithNoTests: false,
    },
  }),
);

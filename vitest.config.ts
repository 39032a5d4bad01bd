import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      root: import.meta.dirname,
      include: ['ui/**/*.test.{ts,tsx}'],
      environment: 'jsdom',
      // The first render of the whole interface in a file pays jsdom's and the
      // modules' cold start: near five seconds when every core is busy.
      testTimeout: 20_000,
      // A glob that matches nothing is a broken suite, not a passing one.
      passWithNoTests: false,
    },
  }),
);

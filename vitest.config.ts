import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      root: import.meta.dirname,
      include: ['ui/**/*.test.{ts,tsx}'],
      environment: 'jsdom',
      passWithNoTests: true,
    },
  }),
);

// The browser tests: Chromium drives the real page served by the headless backend. They run
// one file at a time, since each file starts its own backend and browser.
import { defineConfig } from 'vitest/config'

export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    setupFiles: ['browser/setup.ts'],
    root: new URL('..', import.meta.url).pathname,
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
})

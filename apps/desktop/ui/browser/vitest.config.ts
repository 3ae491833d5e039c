// The browser tests: Chromium drives the real page served by the headless backend. They run
// one file at a time, since each file starts its own backend and browser.
import { defineConfig } from 'vitest/config'
import { HOOK_LIMIT_MS, TEST_LIMIT_MS } from './limits.ts'

export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    setupFiles: ['browser/setup.ts'],
    root: new URL('..', import.meta.url).pathname,
    fileParallelism: false,
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: HOOK_LIMIT_MS,
  },
})

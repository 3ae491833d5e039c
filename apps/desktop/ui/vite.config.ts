/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// The page starts from the entry script, one shared script and the stylesheet. The shared
// script holds what every view needs: the Vue runtime, the router runtime, the shell bridge,
// the command client with its error mapping, the message catalogue and ErrorBanner. Views,
// dialogs and the helper modules load on first use.
const sharedModules = [
  /[\\/]node_modules[\\/](@vue|vue|vue-router)[\\/]/,
  /[\\/]src[\\/]bridge\.ts$/,
  /[\\/]src[\\/]api[\\/]/,
  /[\\/]src[\\/]i18n[\\/]/,
  /[\\/]src[\\/]components[\\/]ErrorBanner\.vue/,
  /[\\/]src[\\/]components[\\/]PlaceholderText\.ts$/,
  /plugin-vue:export-helper/,
]

export default defineConfig({
  plugins: [vue(), tailwindcss()],
  base: '/',
  build: {
    target: 'es2022',
    // No inline polyfill script: the page's security policy runs only the embedded files.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            {
              name: 'shared',
              test: (id: string) => sharedModules.some((pattern) => pattern.test(id)),
            },
          ],
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    setupFiles: ['tests/setup.ts'],
  },
})

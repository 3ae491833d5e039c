/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { parseNotices } from './src/thirdPartyNotices.ts'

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

// The components named in the program's notices file, as the module
// "virtual:third-party-components"; a file the parser cannot read fails the build.
const NOTICES_FILE = fileURLToPath(new URL('../THIRD_PARTY_NOTICES.txt', import.meta.url))
const COMPONENTS_MODULE = 'virtual:third-party-components'

function thirdPartyComponents(): Plugin {
  const resolved = `\0${COMPONENTS_MODULE}`
  return {
    name: 'third-party-components',
    resolveId: (id) => (id === COMPONENTS_MODULE ? resolved : undefined),
    load(id) {
      if (id !== resolved) return undefined
      this.addWatchFile(NOTICES_FILE)
      const components = parseNotices(readFileSync(NOTICES_FILE, 'utf8'))
      if (components.length === 0) this.error(`${NOTICES_FILE} names no components`)
      return `export default ${JSON.stringify(components)}`
    },
  }
}

export default defineConfig({
  plugins: [vue(), tailwindcss(), thirdPartyComponents()],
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

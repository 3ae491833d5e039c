import { describe, expect, test } from 'vitest'
import components from 'virtual:third-party-components'
import notices from '../../THIRD_PARTY_NOTICES.txt?raw'
import packageJson from '../package.json'
import { parseNotices } from '../src/thirdPartyNotices'

// The notices entry of each package whose code or files end up in the built page.
const BUNDLED_PACKAGES: Record<string, string> = {
  vue: 'Vue',
  'vue-router': 'Vue Router',
  'lucide-vue-next': 'Lucide icons',
  '@fontsource/source-sans-3': 'Source Sans 3 (Regular, Medium, SemiBold, Bold; Latin subsets, WOFF2)',
  tailwindcss: 'Tailwind CSS',
  vite: 'Vite (module loading code)',
}

describe('third-party notices', () => {
  test('the page gets every component of the notices file with its licence, and nothing else', () => {
    expect(components).toEqual(parseNotices(notices))
    expect(components).toContainEqual({ name: 'SQLite 3', licence: 'Public domain' })
    expect(components).toContainEqual({ name: 'Lucide icons', licence: 'ISC License' })
    expect(components).toContainEqual({
      name: 'Source Sans 3 (Regular, Medium, SemiBold, Bold; Latin subsets, WOFF2)',
      licence: 'SIL Open Font License 1.1',
    })
    expect(components.filter((c) => /Embedded|PERMISSION|Copyright/.test(c.name))).toEqual([])
  })

  test('every package the page is built from is named', () => {
    const unnamed = Object.keys(packageJson.dependencies).filter((name) => !(name in BUNDLED_PACKAGES))
    expect(unnamed).toEqual([])
    const names = components.map((c) => c.name)
    expect(Object.values(BUNDLED_PACKAGES).filter((name) => !names.includes(name))).toEqual([])
  })

  test.each([
    ['a table line without a licence', 'Parts\n-----\nlonely name\nnext line\n'],
    ['a name whose licence line is missing', 'Parts\n-----\nname\n'],
  ])('%s is refused', (_, text) => {
    expect(() => parseNotices(text)).toThrow(/no licence/)
  })
})

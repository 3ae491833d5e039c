// Every test starts in German with empty browser storage.
import { beforeEach } from 'vitest'
import { setLocale } from '../src/i18n'

beforeEach(() => {
  localStorage.clear()
  setLocale('de')
})

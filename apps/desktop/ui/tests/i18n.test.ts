import { afterEach, describe, expect, test } from 'vitest'
import {
  LOCALES,
  LOCALE_STORAGE_KEY,
  catalogues,
  chooseLocale,
  currentLocale,
  germanLabels,
  labelTable,
  numberLocale,
  placeholderNames,
  setLocale,
  splitPlaceholders,
  translate,
  type Catalogue,
} from '../src/i18n'

afterEach(() => setLocale('de'))

function entries(catalogue: Catalogue): [string, string][] {
  return Object.entries(catalogue).flatMap(([section, texts]) =>
    Object.entries(texts).map(([key, text]): [string, string] => [`${section}.${key}`, text]),
  )
}

describe('catalogue parity', () => {
  const german = entries(catalogues.de!)

  test.each(LOCALES.map((l) => l.code))('%s has a catalogue', (code) => {
    expect(catalogues[code]).toBeDefined()
  })

  test.each(LOCALES.map((l) => l.code).filter((c) => c !== 'de'))(
    '%s has the German sections and keys in the same order, with the same placeholders',
    (code) => {
      const other = catalogues[code]
      expect(other).toBeDefined()
      expect(Object.keys(other!)).toEqual(Object.keys(catalogues.de!))
      const texts = entries(other!)
      expect(texts.map(([key]) => key)).toEqual(german.map(([key]) => key))
      const mismatched = german
        .map(([key, text], i) => ({
          key,
          de: placeholderNames(text).sort(),
          other: placeholderNames(texts[i][1]).sort(),
        }))
        .filter((row) => row.de.join() !== row.other.join())
      expect(mismatched).toEqual([])
      expect(texts.filter(([, text]) => text.trim() === '').map(([key]) => key)).toEqual([])
    },
  )

  test('German holds every key the page composes for errors and the frame', () => {
    const keys = [
      'errors.unexpected', 'errors.validation', 'errors.conflict', 'errors.not_found',
      'errors.rule_fallback', 'errors.database_in_use', 'errors.lock_failed',
      'errors.incompatible_database', 'errors.database_corrupt', 'errors.update_fallback',
      'errors.backup', 'errors.notices_missing', 'errors.io', 'errors.unavailable',
      'errors.email_rejected_detail', 'errors.email_fallback', 'errors.technical',
      'errors.email_smtp_rejected', 'ui.not_saved_check', 'ui.something_went_wrong',
      'setup.db_open_failed', 'setup.restore_interrupted', 'setup.database_path',
      'setup.restore_finish', 'setup.welcome', 'setup.intro', 'setup.organization_name',
      'setup.organization_placeholder', 'setup.owner_name', 'setup.device_name',
      'setup.device_hint', 'setup.device_default', 'setup.create_workspace',
      'nav.main_navigation', 'nav.update_available', 'nav.local_only',
      'updates.prompt_title', 'updates.prompt_available', 'updates.published_on',
      'updates.prompt_hint', 'updates.phase_backup', 'updates.phase_download',
      'updates.phase_download_size', 'updates.phase_install', 'updates.later',
      'updates.install_now', 'jobs.not_assigned_option', 'jobs.employee_left',
      'jobs.filter_technician', 'jobs.all_technicians', 'jobs.not_assigned',
    ]
    const missing = keys.filter((key) => translate(key) === key)
    expect(missing).toEqual([])
  })
})

describe('translate', () => {
  test.each([
    ['errors.rule_fallback', { code: 'job_frozen' }, 'Aktion nicht möglich (job_frozen).'],
    ['errors.rule_fallback', undefined, 'Aktion nicht möglich ({code}).'],
    ['errors.rule_fallback', { other: 'x' }, 'Aktion nicht möglich ({code}).'],
    ['fields.lines.quantity', undefined, 'Positionen: Menge'],
    ['fields.search', undefined, 'Suche'],
    ['nav.update_available', { version: '0.5.0' }, 'Update 0.5.0 verfügbar'],
    ['ui.something_went_wrong', { message: '{code} $& $1' }, 'Etwas ist schiefgelaufen: {code} $& $1'],
    ['nosection.key', undefined, 'nosection.key'],
    ['common.no_such_key', undefined, 'common.no_such_key'],
    ['common', undefined, 'common'],
    ['errors.__proto__', undefined, 'errors.__proto__'],
  ])('%s with %o gives %s', (key, values, text) => {
    expect(translate(key, values)).toBe(text)
  })

  test('a text missing in the current language falls back to German', () => {
    const en = catalogues.en as { errors: Record<string, string> } | undefined
    const saved = en?.errors.rule_job_frozen
    if (en) delete en.errors.rule_job_frozen
    try {
      setLocale('en')
      expect(translate('errors.rule_job_frozen')).toBe(
        'Abgerechnete oder stornierte Aufträge können nicht mehr bearbeitet werden.',
      )
    } finally {
      if (en && saved !== undefined) en.errors.rule_job_frozen = saved
    }
  })

  test('splitting at placeholders keeps every piece in order', () => {
    expect(splitPlaceholders('The CSV is {not_datev}. See {link}')).toEqual([
      { kind: 'text', text: 'The CSV is ' },
      { kind: 'placeholder', name: 'not_datev' },
      { kind: 'text', text: '. See ' },
      { kind: 'placeholder', name: 'link' },
    ])
    expect(splitPlaceholders('{a}{b}')).toEqual([
      { kind: 'placeholder', name: 'a' },
      { kind: 'placeholder', name: 'b' },
    ])
    expect(splitPlaceholders('no { placeholder } here')).toEqual([
      { kind: 'text', text: 'no { placeholder } here' },
    ])
  })
})

describe('language choice', () => {
  test.each([
    [null, 'de-AT', 'de'],
    [null, 'hr-HR', 'hr'],
    [null, 'fr-FR', 'de'],
    [null, 'EN-us', 'en'],
    [null, undefined, 'de'],
    [null, '', 'de'],
    ['it', 'en-GB', 'it'],
    ['fr', 'hr-HR', 'hr'],
    ['', 'en', 'en'],
  ])('stored %o and browser %o choose %s', (stored, browser, expected) => {
    expect(chooseLocale(stored, browser)).toBe(expected)
  })

  test('setLocale switches texts and labels at once, sets the page language and stores it', () => {
    const labels = labelTable('nav', ['home', 'customers'])
    expect(labels.home).toBe('Startseite')
    setLocale('it')
    expect(currentLocale.value).toBe('it')
    expect(document.documentElement.lang).toBe('it')
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('it')
    expect(numberLocale()).toBe('it-IT')
    expect(labels.home).toBe(translate('nav.home'))
    if (catalogues.it) expect(labels.home).not.toBe('Startseite')
  })

  test('blocked storage does not stop a language change', () => {
    const original = Storage.prototype.setItem
    Storage.prototype.setItem = () => {
      throw new Error('blocked')
    }
    try {
      expect(() => setLocale('en')).not.toThrow()
      expect(currentLocale.value).toBe('en')
    } finally {
      Storage.prototype.setItem = original
    }
  })
})

describe('labelTable', () => {
  test('has exactly the listed members, in order, and nothing else', () => {
    const table = labelTable('labels', ['open', 'paid'], 'payment_')
    expect(Object.keys(table)).toEqual(['open', 'paid'])
    expect(table.open).toBe('Offen')
    expect(table.paid).toBe('Bezahlt')
    expect(table.unknown_status).toBeUndefined()
    expect(table.toString).toBeUndefined()
  })

  test('the German labels stay German whatever the language', () => {
    setLocale('en')
    expect(germanLabels.paint_blend).toBe('Beilackierung')
  })
})

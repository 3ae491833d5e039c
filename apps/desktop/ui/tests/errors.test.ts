import { afterEach, describe, expect, test } from 'vitest'
import { CommandError, toCommandError } from '../src/api/client'
import { errorMessage, fieldErrorText, fieldErrors, fieldLabel } from '../src/api/errors'
import { catalogues, setLocale } from '../src/i18n'

afterEach(() => setLocale('de'))

const err = (kind: string, code: string, message = 'msg') => new CommandError(kind, code, message)

describe('errorMessage', () => {
  test.each([
    ['a plain Error', new Error('boom'), 'Unerwarteter Fehler. Bitte erneut versuchen.'],
    ['a string', 'oops', 'Unerwarteter Fehler. Bitte erneut versuchen.'],
    ['a backend object that never became a CommandError', { kind: 'rule', code: 'x' }, 'Unerwarteter Fehler. Bitte erneut versuchen.'],
    ['validation', err('validation', 'validation_failed'), 'Bitte die markierten Felder prüfen.'],
    ['conflict', err('conflict', 'customer'), 'Der Datensatz wurde inzwischen geändert. Bitte neu laden und erneut bearbeiten.'],
    ['not_found', err('not_found', 'job'), 'Der Datensatz wurde nicht gefunden.'],
    ['a known rule', err('rule', 'job_frozen'), 'Abgerechnete oder stornierte Aufträge können nicht mehr bearbeitet werden.'],
    ['an unknown rule', err('rule', 'brand_new_rule'), 'Aktion nicht möglich (brand_new_rule).'],
    ['database in use', err('database', 'database_in_use'), 'Kestrulan ist bereits geöffnet. Bitte das vorhandene Fenster verwenden.'],
    ['lock failed', err('database', 'lock_failed', 'permission denied'), 'Der Datenordner ist nicht beschreibbar (permission denied).'],
    ['incompatible database', err('database', 'incompatible_database'), 'Die Datenbank stammt von einer neueren Kestrulan-Version oder wurde verändert.'],
    ['corrupt database', err('database', 'corrupt_database'), 'Die Datenbank ist beschädigt. Bitte eine Datensicherung wiederherstellen.'],
    ['any other database code', err('database', 'whatever'), 'Die Datenbank ist beschädigt. Bitte eine Datensicherung wiederherstellen.'],
    ['a known update code', err('update', 'no_update'), 'Es ist kein Update verfügbar.'],
    ['an unknown update code', err('update', 'update_failed', 'signature invalid'), 'Update fehlgeschlagen (signature invalid).'],
    ['backup', err('backup', 'backup_failed', 'disk full'), 'Datensicherung: disk full'],
    ['notices missing', err('io', 'notices_missing', '/x'), 'Die Lizenzhinweise sind in dieser Entwicklungsversion nicht enthalten.'],
    ['other io', err('io', 'write_failed', 'No space left'), 'Datei konnte nicht geöffnet oder gespeichert werden (No space left).'],
    ['unavailable', err('unavailable', 'database_unavailable'), 'Die Datenbank ist nicht geöffnet.'],
    ['smtp rejected', err('email', 'smtp_rejected', '550 mailbox unavailable'), 'Der Mailserver hat die Nachricht abgelehnt (550 mailbox unavailable).'],
    ['a known email code', err('email', 'smtp_auth_failed'), 'Der Mailserver hat die Anmeldung abgelehnt. Bitte Benutzername und Passwort prüfen.'],
    ['an unknown email code', err('email', 'strange', 'timeout'), 'E-Mail konnte nicht gesendet werden (timeout).'],
    ['internal', err('internal', 'internal', 'Command x not found'), 'Technischer Fehler: Command x not found'],
    ['internal with a code that has a rule text', err('internal', 'pdf_render_failed', 'font missing'), 'Technischer Fehler: font missing'],
    ['an unknown kind', err('martian', 'x', 'm'), 'Technischer Fehler: m'],
  ])('%s', (_name, value, text) => {
    expect(errorMessage(value)).toBe(text)
  })

  test('a message with placeholder-like text is shown as it is', () => {
    expect(errorMessage(err('backup', 'backup_failed', 'bad {code} $&'))).toBe('Datensicherung: bad {code} $&')
  })

  test('a rule code that only German has shows the German text in another language', () => {
    const en = catalogues.en as { errors: Record<string, string> } | undefined
    const saved = en?.errors.rule_no_photos
    if (en) delete en.errors.rule_no_photos
    try {
      setLocale('en')
      expect(errorMessage(err('rule', 'no_photos'))).toBe('Für diesen Auftrag gibt es noch keine Fotos.')
      expect(errorMessage(err('rule', 'nothing_anywhere'))).toBe(
        catalogues.en ? (catalogues.en.errors.rule_fallback as string).replace('{code}', 'nothing_anywhere') : '',
      )
    } finally {
      if (en && saved !== undefined) en.errors.rule_no_photos = saved
    }
  })
})

describe('field errors', () => {
  test('the first error of a field wins, in order', () => {
    const error = new CommandError('validation', 'validation_failed', '', [
      { field: 'lines.quantity', code: 'required' },
      { field: 'organization_name', code: 'too_long' },
      { field: 'lines.quantity', code: 'out_of_range' },
      { field: 'vin', code: 'brand_new_code' },
    ])
    const map = fieldErrors(error)
    expect(Object.entries(map)).toEqual([
      ['lines.quantity', 'Pflichtfeld'],
      ['organization_name', 'Zu lang'],
      ['vin', 'brand_new_code'],
    ])
  })

  test('a limit sent with a field error is named in its language', () => {
    const error = toCommandError({
      kind: 'validation',
      code: 'validation_failed',
      message: '',
      fields: [
        { field: 'notes', code: 'too_long', max: 10000 },
        { field: 'lines', code: 'too_many', max: 500 },
        { field: 'email', code: 'invalid', max: 3 },
        { field: 'city', code: 'too_long', max: '200' },
      ],
    })
    expect(fieldErrors(error)).toEqual({
      notes: 'Höchstens 10.000 Zeichen',
      lines: 'Höchstens 500 Einträge',
      email: 'Ungültige Eingabe',
      city: 'Zu lang',
    })
    setLocale('en')
    expect(fieldErrors(error).notes).toBe('At most 10,000 characters')
  })

  test.each([[new Error('x')], ['text'], [null], [err('rule', 'x')]])('%o has no field errors', (value) => {
    expect(fieldErrors(value)).toEqual({})
  })

  test('a field path named like an object member stays an entry of the map', () => {
    const map = fieldErrors(new CommandError('validation', 'v', '', [{ field: '__proto__', code: 'required' }]))
    expect(Object.keys(map)).toEqual(['__proto__'])
  })

  test.each([
    ['required', 'Pflichtfeld'],
    ['tax_number_or_vat_id_required', 'Steuernummer oder USt-IdNr. erforderlich'],
    ['no_such_code', 'no_such_code'],
  ])('fieldErrorText(%s) = %s', (code, text) => {
    expect(fieldErrorText(code)).toBe(text)
  })

  test.each([
    ['issuer.bank.iban', 'IBAN'],
    ['lines.quantity', 'Positionen: Menge'],
    ['no.such.path', 'no.such.path'],
  ])('fieldLabel(%s) = %s', (path, text) => {
    expect(fieldLabel(path)).toBe(text)
  })
})

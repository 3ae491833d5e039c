// Turning a failure into text for the user: one line for a banner or a toast, and one text per
// field for a form.

import { hasText, numberLocale, translate } from '../i18n'
import { CommandError } from './commandError'

function keyOr(key: string, fallback: string): string {
  return hasText(key) ? key : fallback
}

function messageKey(error: CommandError): string {
  switch (error.kind) {
    case 'validation':
      return 'errors.validation'
    case 'conflict':
      return 'errors.conflict'
    case 'not_found':
      return 'errors.not_found'
    case 'rule':
      return keyOr(`errors.rule_${error.code}`, 'errors.rule_fallback')
    case 'database':
      switch (error.code) {
        case 'database_in_use':
          return 'errors.database_in_use'
        case 'lock_failed':
          return 'errors.lock_failed'
        case 'incompatible_database':
          return 'errors.incompatible_database'
        default:
          return 'errors.database_corrupt'
      }
    case 'update':
      return keyOr(`errors.update_${error.code}`, 'errors.update_fallback')
    case 'backup':
      return 'errors.backup'
    case 'io':
      return error.code === 'notices_missing' ? 'errors.notices_missing' : 'errors.io'
    case 'unavailable':
      return 'errors.unavailable'
    case 'email':
      if (error.code === 'smtp_rejected') return 'errors.email_rejected_detail'
      return keyOr(`errors.email_${error.code}`, 'errors.email_fallback')
    default:
      return 'errors.technical'
  }
}

/** The one line of text that tells the user what went wrong, in the current language. */
export function errorMessage(value: unknown): string {
  if (!(value instanceof CommandError)) return translate('errors.unexpected')
  const key = messageKey(value)
  const values: Record<string, string> = { code: value.code, message: value.message }
  if (key === 'errors.email_rejected_detail') values.text = translate('errors.email_smtp_rejected')
  return translate(key, values)
}

/**
 * The text of a field error code, or the code itself when the catalogue has none. With the
 * limit the backend sent, the code's text that names the limit (`errors.field_<code>_max`)
 * where the catalogue has one.
 */
export function fieldErrorText(code: string, max?: number): string {
  const withLimit = `errors.field_${code}_max`
  if (max !== undefined && hasText(withLimit)) {
    return translate(withLimit, { max: new Intl.NumberFormat(numberLocale()).format(max) })
  }
  const key = `errors.field_${code}`
  return hasText(key) ? translate(key) : code
}

/** The label of a field path, or the path itself when the catalogue has none. */
export function fieldLabel(path: string): string {
  const key = `fields.${path}`
  return hasText(key) ? translate(key) : path
}

/** Field path to message text; the first error of a field wins. */
export type FieldErrorMap = Record<string, string>

/** The per-field messages of a command error; an empty map for anything else. */
export function fieldErrors(value: unknown): FieldErrorMap {
  if (!(value instanceof CommandError)) return {}
  const map = new Map<string, string>()
  for (const { field, code, max } of value.fields) {
    if (!map.has(field)) map.set(field, fieldErrorText(code, max))
  }
  return Object.fromEntries(map)
}

/** Whether a failure says that the record asked for does not exist (or its id cannot exist). */
export function isNotFound(value: unknown): boolean {
  if (!(value instanceof CommandError)) return false
  return value.kind === 'not_found' || (value.kind === 'validation' && value.code === 'invalid_id')
}

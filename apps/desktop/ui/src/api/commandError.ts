/**
 * One field error of a backend validation failure; `max` is the limit a "too_long" text
 * (characters) or a "too_many" list (entries) went past, where the backend sends it.
 */
export interface FieldError {
  field: string
  code: string
  max?: number
}

/** The error of every failed command, as the page sees it. */
export class CommandError extends Error {
  readonly kind: string
  readonly code: string
  readonly fields: FieldError[]

  constructor(kind: string, code: string, message: string, fields: FieldError[] = []) {
    super(message)
    this.name = 'CommandError'
    this.kind = kind
    this.code = code
    this.fields = fields
  }
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value
  try {
    return String(value)
  } catch {
    return Object.prototype.toString.call(value)
  }
}

function readFields(value: unknown): FieldError[] {
  if (!Array.isArray(value)) return []
  return value
    .filter((f): f is Record<string, unknown> => typeof f === 'object' && f !== null)
    .map((f) => {
      const error: FieldError = { field: textOf(f.field ?? ''), code: textOf(f.code ?? '') }
      if (typeof f.max === 'number' && Number.isFinite(f.max)) error.max = f.max
      return error
    })
}

/**
 * The command error for any value a call failed with: an object with both `kind` and `code`
 * is taken over; anything else (the bridge's plain text, a network failure) becomes an
 * "internal" error whose message is the value's text.
 */
export function toCommandError(value: unknown): CommandError {
  if (value instanceof CommandError) return value
  if (typeof value === 'object' && value !== null && 'kind' in value && 'code' in value) {
    const v = value as Record<string, unknown>
    return new CommandError(
      textOf(v.kind),
      textOf(v.code),
      v.message === undefined || v.message === null ? '' : textOf(v.message),
      readFields(v.fields),
    )
  }
  return new CommandError('internal', 'internal', textOf(value))
}

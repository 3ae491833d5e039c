// Backend values to text and user input back to backend values. Money is integer cents and
// always shown in the German form; decimals are exact decimal strings; dates are "YYYY-MM-DD";
// timestamps are RFC 3339 texts.

import { currentLocale, numberLocale } from './i18n'

const MINUS = '\u2212'

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, '.')
}

function splitCents(cents: number): { negative: boolean; euros: string; rest: string } {
  const negative = cents < 0
  const abs = BigInt(Math.abs(Math.trunc(cents)))
  return {
    negative,
    euros: (abs / 100n).toString(),
    rest: (abs % 100n).toString().padStart(2, '0'),
  }
}

/** "−1.234,56 €" for −123456; the empty text for nothing. */
export function formatMoney(cents: number | null | undefined): string {
  if (cents === null || cents === undefined || !Number.isFinite(cents)) return ''
  const { negative, euros, rest } = splitCents(cents)
  return `${negative ? MINUS : ''}${groupThousands(euros)},${rest} €`
}

/** The editing form of an amount: "-1234,56" (ASCII minus, no grouping, no currency sign). */
export function formatCentsPlain(cents: number): string {
  if (!Number.isFinite(cents)) return ''
  const { negative, euros, rest } = splitCents(cents)
  return `${negative ? '-' : ''}${euros},${rest}`
}

const GROUPED = /^(\d{1,3}(?:\.\d{3})+)(?:,(\d{1,2}))?$/
const COMMA = /^(\d+)(?:,(\d{1,2}))?$/
const POINT = /^(\d+)\.(\d{1,2})$/

/**
 * Integer cents from a typed amount, or null. Accepted: "1.234,56" (points between groups of
 * three), "1234,56" and "1234.56" (a point followed by one or two digits), each with an
 * optional single sign, blanks and "€" anywhere.
 */
export function parseMoney(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null
  let rest = text.replace(/[\s€]/gu, '')
  if (rest === '') return null
  let negative = false
  if (rest.startsWith('-') || rest.startsWith(MINUS)) {
    negative = true
    rest = rest.slice(1)
  }
  const match = GROUPED.exec(rest) ?? COMMA.exec(rest) ?? POINT.exec(rest)
  if (!match) return null
  const euros = BigInt(match[1].replaceAll('.', ''))
  const cents = BigInt((match[2] ?? '').padEnd(2, '0'))
  const total = euros * 100n + cents
  if (total > BigInt(Number.MAX_SAFE_INTEGER)) return null
  const value = Number(total)
  return negative && value !== 0 ? -value : value
}

/**
 * A canonical decimal string from a typed number, or null: the first comma counts as the
 * decimal point, at most `scale` fraction digits, leading zeros of the integer part dropped.
 */
export function parseDecimal(text: string | null | undefined, scale = 4): string | null {
  if (text === null || text === undefined) return null
  const match = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text.trim().replace(',', '.'))
  if (!match) return null
  const [, sign, whole, fraction] = match
  if (fraction !== undefined && fraction.length > scale) return null
  const integer = whole.replace(/^0+(?=\d)/, '')
  return `${sign}${integer}${fraction !== undefined ? `.${fraction}` : ''}`
}

/** A count typed by the user: digits only ("1e3", "0x10" and "1.5" are not counts), or null. */
export function parseCount(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null
  const trimmed = text.trim()
  if (!/^\d+$/.test(trimmed)) return null
  const value = Number(trimmed)
  return Number.isSafeInteger(value) ? value : null
}

/** The input form of a decimal string: its first point becomes a comma. */
export function decimalToInput(value: string): string {
  return value.replace('.', ',')
}

// Making a date formatter costs far more than using one, and a list formats a date per row:
// each kind of formatter is made once per locale and kept.
const formatters = new Map<string, Intl.DateTimeFormat>()

function formatter(kind: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${kind} ${numberLocale()}`
  let made = formatters.get(key)
  if (!made) formatters.set(key, (made = new Intl.DateTimeFormat(numberLocale(), options)))
  return made
}

/** "DD.MM.YYYY" in German, the locale's numeric date elsewhere; nothing gives "". */
export function formatDate(date: string | null | undefined): string {
  if (!date) return ''
  const parts = date.slice(0, 10).split('-')
  if (parts.length < 3 || parts.slice(0, 3).some((p) => p === '')) return date
  const [year, month, day] = parts
  if (currentLocale.value === 'de') return `${day}.${month}.${year}`
  const value = new Date(0)
  value.setUTCFullYear(Number(year), Number(month) - 1, Number(day))
  if (Number.isNaN(value.getTime())) return date
  return formatter('date', { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' }).format(
    value,
  )
}

/** A timestamp as medium date and short time of the locale, in local time; nothing gives "". */
export function formatDateTime(timestamp: string | null | undefined): string {
  if (!timestamp) return ''
  const value = new Date(timestamp)
  if (Number.isNaN(value.getTime())) return timestamp
  return formatter('dateTime', { dateStyle: 'medium', timeStyle: 'short' }).format(value)
}

const pad2 = (n: number) => String(n).padStart(2, '0')

function localDate(value: Date): string {
  const year = String(value.getFullYear()).padStart(4, '0')
  return `${year}-${pad2(value.getMonth() + 1)}-${pad2(value.getDate())}`
}

/** The local calendar date as "YYYY-MM-DD". */
export function todayIso(now: Date = new Date()): string {
  return localDate(now)
}

/** The value of a date-time input ("YYYY-MM-DDTHH:MM", local time) for a timestamp. */
export function toDateTimeInput(timestamp: string | null | undefined): string {
  if (!timestamp) return ''
  const value = new Date(timestamp)
  if (Number.isNaN(value.getTime())) return ''
  return `${localDate(value)}T${pad2(value.getHours())}:${pad2(value.getMinutes())}`
}

/** The UTC instant of a date-time input value ("…T…Z" with milliseconds), or null. */
export function fromDateTimeInput(input: string | null | undefined): string | null {
  if (!input) return null
  const value = new Date(input)
  return Number.isNaN(value.getTime()) ? null : value.toISOString()
}

/** The trimmed text, or null when nothing is left. */
export function emptyToNull(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim()
  return trimmed === '' ? null : trimmed
}

/** Unix seconds as the local calendar date in the locale's numeric form; "–" for nothing. */
export function formatUnixDate(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '–'
  return formatter('unixDate', { day: '2-digit', month: '2-digit', year: 'numeric' }).format(
    new Date(seconds * 1000),
  )
}

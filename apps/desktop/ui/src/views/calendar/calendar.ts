// The calendar's arithmetic: the 42 days of a month grid, the entries (appointments and repair
// periods) that job rows give, which entries fall on a day, and the locale's month and weekday
// names. Dates are local calendar dates written "YYYY-MM-DD".

import type { JobRow } from '../../api/records'
import { todayIso } from '../../format'
import { numberLocale } from '../../i18n'

const DAY_MS = 86_400_000
export const GRID_DAYS = 42

const pad2 = (n: number) => String(n).padStart(2, '0')

/** A date text for a UTC midnight (used only as a carrier of a calendar date). */
function isoOfUtc(ms: number): string {
  const d = new Date(ms)
  return `${String(d.getUTCFullYear()).padStart(4, '0')}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`
}

/** The UTC midnight of a date text, as a carrier of that calendar date. */
function utcOfIso(date: string): Date {
  const [year, month, day] = date.split('-').map(Number)
  const value = new Date(0)
  value.setUTCFullYear(year, month - 1, day)
  return value
}

/**
 * The 42 days shown for the month of `shown` (its local year and month): six weeks from the
 * Monday on or before the first day of that month.
 */
export function gridDays(shown: Date): string[] {
  const first = new Date(0)
  first.setUTCFullYear(shown.getFullYear(), shown.getMonth(), 1)
  const back = (first.getUTCDay() + 6) % 7
  const start = first.getTime() - back * DAY_MS
  return Array.from({ length: GRID_DAYS }, (_, i) => isoOfUtc(start + i * DAY_MS))
}

/** The first day of the month `delta` months after that of `shown`, at local midnight. */
export function addMonths(shown: Date, delta: number): Date {
  return new Date(shown.getFullYear(), shown.getMonth() + delta, 1)
}

/**
 * The day to select when the month of `shown` is shown by moving months: `today` when it lies
 * in that month, else the month's first day.
 */
export function daySelectedIn(shown: Date, today: string): string {
  const first = todayIso(new Date(shown.getFullYear(), shown.getMonth(), 1))
  return first.slice(0, 7) === today.slice(0, 7) ? today : first
}

/** The month (1-12) of a date text. */
export function monthOf(date: string): number {
  return Number(date.slice(5, 7))
}

export type EntryKind = 'appointment' | 'repair'

export interface CalendarEntry {
  job: JobRow
  kind: EntryKind
  start: string
  end: string
  /** Local "HH:MM" of an appointment; null for a repair. */
  time: string | null
}

function appointmentOf(job: JobRow): CalendarEntry | null {
  if (!job.scheduled_start) return null
  const at = new Date(job.scheduled_start)
  if (Number.isNaN(at.getTime())) return null
  const day = todayIso(at)
  return { job, kind: 'appointment', start: day, end: day, time: `${pad2(at.getHours())}:${pad2(at.getMinutes())}` }
}

function repairOf(job: JobRow): CalendarEntry | null {
  const start = job.repair_start ?? job.repair_end
  if (!start) return null
  let end = job.repair_end ?? job.repair_start ?? start
  if (end < start) end = start
  return { job, kind: 'repair', start, end, time: null }
}

/** The entries of the rows: an appointment and a repair per job where it has them, by start and time. */
export function calendarEntries(rows: readonly JobRow[]): CalendarEntry[] {
  const entries: CalendarEntry[] = []
  for (const job of rows) {
    const appointment = appointmentOf(job)
    if (appointment) entries.push(appointment)
    const repair = repairOf(job)
    if (repair) entries.push(repair)
  }
  const key = (e: CalendarEntry) => `${e.start} ${e.time ?? ''}`
  return entries.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0))
}

/** The entries on one day: appointments first, by time, then repairs. */
export function entriesOfDay(entries: readonly CalendarEntry[], day: string): CalendarEntry[] {
  const onDay = entries.filter((e) => e.start <= day && day <= e.end)
  const appointments = onDay
    .filter((e) => e.kind === 'appointment')
    .sort((a, b) => ((a.time ?? '') < (b.time ?? '') ? -1 : (a.time ?? '') > (b.time ?? '') ? 1 : 0))
  return [...appointments, ...onDay.filter((e) => e.kind === 'repair')]
}

/** How many chips a day cell shows; the rest are counted in one line. */
export const CHIPS_PER_DAY = 3

// Building a date format is costly and a grid needs dozens of texts: one format per locale and style.
const formats = new Map<string, Intl.DateTimeFormat>()

function dateFormat(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const locale = numberLocale()
  const key = `${locale} ${JSON.stringify(options)}`
  let format = formats.get(key)
  if (!format) formats.set(key, (format = new Intl.DateTimeFormat(locale, options)))
  return format
}

function capitalize(text: string): string {
  return text.charAt(0).toLocaleUpperCase(numberLocale()) + text.slice(1)
}

/** "Januar 2025": the long month name and the year in the interface language. */
export function monthTitle(shown: Date): string {
  const text = dateFormat({ month: 'long', year: 'numeric' }).format(
    new Date(shown.getFullYear(), shown.getMonth(), 1),
  )
  return capitalize(text)
}

/** The seven short weekday names, Monday first, without a trailing point. */
export function weekdayNames(): string[] {
  const format = dateFormat({ weekday: 'short', timeZone: 'UTC' })
  // 2024-01-01 was a Monday.
  return Array.from({ length: 7 }, (_, i) =>
    capitalize(format.format(new Date(Date.UTC(2024, 0, 1 + i))).replace(/\.$/, '')),
  )
}

/** The accessible name of a day cell: long weekday, day and long month. */
export function dayLabel(date: string): string {
  return dateFormat({ weekday: 'long', day: 'numeric', month: 'long', timeZone: 'UTC' }).format(
    utcOfIso(date),
  )
}

/** The heading of the day panel: long weekday, day, long month and year. */
export function dayHeading(date: string): string {
  return dateFormat({
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
    timeZone: 'UTC',
  }).format(utcOfIso(date))
}

/** The day number of a date text, without a leading zero. */
export function dayNumber(date: string): number {
  return Number(date.slice(8, 10))
}

import { afterEach, describe, expect, test } from 'vitest'
import {
  decimalToInput,
  emptyToNull,
  formatCentsPlain,
  formatDate,
  formatDateTime,
  formatMoney,
  formatUnixDate,
  fromDateTimeInput,
  parseCount,
  parseDecimal,
  parseMoney,
  toDateTimeInput,
  todayIso,
} from '../src/format'
import { setLocale } from '../src/i18n'

afterEach(() => setLocale('de'))

describe('formatMoney', () => {
  test.each([
    [-123456, '\u22121.234,56 €'],
    [5, '0,05 €'],
    [0, '0,00 €'],
    [-5, '\u22120,05 €'],
    [100, '1,00 €'],
    [123456789, '1.234.567,89 €'],
    [100000, '1.000,00 €'],
    [Number.MAX_SAFE_INTEGER, '90.071.992.547.409,91 €'],
    [null, ''],
    [undefined, ''],
    [Number.NaN, ''],
  ])('%o gives %o', (cents, text) => {
    expect(formatMoney(cents)).toBe(text)
  })

  test('stays German in every language', () => {
    setLocale('en')
    expect(formatMoney(123456)).toBe('1.234,56 €')
  })
})

test.each([
  [-5, '-0,05'],
  [123456, '1234,56'],
  [0, '0,00'],
  [-123456, '-1234,56'],
])('formatCentsPlain(%o) = %o', (cents, text) => {
  expect(formatCentsPlain(cents)).toBe(text)
})

describe('parseMoney', () => {
  test.each([
    ['1.234', 123400],
    ['1.23', 123],
    ['1,5', 150],
    ['1.234,56 €', 123456],
    ['12 345,00', 1234500],
    ['1.234.567,8', 123456780],
    ['0,05', 5],
    ['-3,00', -300],
    ['\u22123,00', -300],
    ['€ 12', 1200],
    ['12\u00a0345', 1234500],
    ['-0', 0],
    ['1234.5', 123450],
    ['90071992547409,91', Number.MAX_SAFE_INTEGER],
  ])('%o gives %o cents', (text, cents) => {
    expect(parseMoney(text)).toBe(cents)
  })

  test.each([
    ['1.2345'],
    ['1,234'],
    ['--5'],
    ['-−5'],
    ['5-'],
    [''],
    ['   '],
    ['€'],
    ['1e3'],
    ['0x10'],
    ['1.234.56'],
    ['1234.567'],
    ['12.34,56'],
    ['1,2,3'],
    [',5'],
    ['5,'],
    ['abc'],
    ['Infinity'],
    ['90071992547409,92'],
    ['99999999999999999999'],
    [null],
  ])('%o gives nothing', (text) => {
    expect(parseMoney(text)).toBeNull()
  })
})

describe('parseDecimal', () => {
  test.each([
    ['007,50', 4, '7.50'],
    ['-0', 4, '-0'],
    ['  12,5  ', 4, '12.5'],
    ['1.2345', 4, '1.2345'],
    ['000', 4, '0'],
    ['0,5', 2, '0.5'],
    ['42', 0, '42'],
  ])('%o with scale %o gives %o', (text, scale, value) => {
    expect(parseDecimal(text, scale)).toBe(value)
  })

  test.each([
    ['1,2,3', 4],
    ['1,23456', 4],
    ['1,234', 2],
    ['1e3', 4],
    ['0x10', 4],
    ['', 4],
    ['-', 4],
    ['+1', 4],
    ['1.', 4],
    ['.5', 4],
    ['1.5', 0],
  ])('%o with scale %o gives nothing', (text, scale) => {
    expect(parseDecimal(text, scale)).toBeNull()
  })

  test('the default scale is four', () => {
    expect(parseDecimal('1,2345')).toBe('1.2345')
    expect(parseDecimal('1,23456')).toBeNull()
  })
})

test.each([
  ['12', 12],
  [' 7 ', 7],
  ['0', 0],
  ['1e3', null],
  ['0x10', null],
  ['1.5', null],
  ['-1', null],
  ['', null],
  ['99999999999999999', null],
])('parseCount(%o) = %o', (text, value) => {
  expect(parseCount(text)).toBe(value)
})

test('decimalToInput replaces the first point', () => {
  expect(decimalToInput('12.50')).toBe('12,50')
  expect(decimalToInput('7')).toBe('7')
})

describe('dates', () => {
  test.each([
    ['2024-03-05', '05.03.2024'],
    ['2024-02-30', '30.02.2024'],
    ['2024-03-05T10:00:00.000Z', '05.03.2024'],
    ['2024-03', '2024-03'],
    ['20240305', '20240305'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('formatDate(%o) in German = %o', (date, text) => {
    expect(formatDate(date)).toBe(text)
  })

  test.each([
    ['en', '05/03/2024'],
    ['it', '05/03/2024'],
    ['hr', new Intl.DateTimeFormat('hr-HR', { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' }).format(Date.UTC(2024, 2, 5))],
  ] as const)('formatDate in %s follows the locale', (locale, text) => {
    setLocale(locale)
    expect(formatDate('2024-03-05')).toBe(text)
    expect(formatDate('not-a-date')).toBe('not-a-date')
  })

  test('formatDateTime uses the locale medium date and short time in local time', () => {
    const stamp = '2024-03-05T14:07:00.000Z'
    const expected = new Intl.DateTimeFormat('de-DE', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(stamp))
    expect(formatDateTime(stamp)).toBe(expected)
    expect(formatDateTime(null)).toBe('')
    expect(formatDateTime('garbage')).toBe('garbage')
  })

  test('todayIso is the local calendar date', () => {
    expect(todayIso(new Date(2024, 0, 9, 23, 59))).toBe('2024-01-09')
    expect(todayIso(new Date(2024, 11, 31, 0, 0))).toBe('2024-12-31')
  })

  test('date-time inputs round-trip through local time', () => {
    const stamp = '2024-03-05T14:07:00.000Z'
    const local = new Date(stamp)
    const pad = (n: number) => String(n).padStart(2, '0')
    const input = toDateTimeInput(stamp)
    expect(input).toBe(
      `${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())}T${pad(local.getHours())}:${pad(local.getMinutes())}`,
    )
    expect(fromDateTimeInput(input)).toBe(stamp)
    expect(toDateTimeInput('garbage')).toBe('')
    expect(toDateTimeInput(null)).toBe('')
    expect(fromDateTimeInput('garbage')).toBeNull()
    expect(fromDateTimeInput('')).toBeNull()
  })

  test('formatUnixDate writes a local date; nothing gives a dash', () => {
    const seconds = 1_709_647_200 // 2024-03-05T14:00:00Z
    const expected = new Intl.DateTimeFormat('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' }).format(new Date(seconds * 1000))
    expect(formatUnixDate(seconds)).toBe(expected)
    expect(formatUnixDate(null)).toBe('–')
    expect(formatUnixDate(undefined)).toBe('–')
  })
})

test.each([
  ['  a b ', 'a b'],
  ['   ', null],
  ['', null],
  [null, null],
])('emptyToNull(%o) = %o', (text, value) => {
  expect(emptyToNull(text)).toBe(value)
})

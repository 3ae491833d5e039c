import { expect, test } from 'vitest'
import { formatRate, startRequest } from '../src/views/exports/exports'

test.each([
  [new Date(2026, 2, 17, 9), '2026-03-01', '2026-03-17'],
  [new Date(2026, 0, 1, 0, 5), '2026-01-01', '2026-01-01'],
  [new Date(2024, 1, 29, 23, 59), '2024-02-01', '2024-02-29'],
])('a page opened on %s previews %s to %s', (now, from, to) => {
  expect(startRequest(now)).toEqual({ period_from: from, period_to: to, include_payments: true, confirm_reexport: false })
})

test.each([
  ['19', '19 %'],
  ['10.70', '10,70 %'],
  ['0', '0 %'],
])('the rate %s is shown as %s', (rate, shown) => {
  expect(formatRate(rate)).toBe(shown)
})

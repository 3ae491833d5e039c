import { describe, expect, test } from 'vitest'
import {
  estimatedHeight,
  newRowHeights,
  recordHeight,
  rowWindow,
  type RowHeights,
} from '../src/components/rowWindow'

function measured(heights: number[]): RowHeights {
  const table = newRowHeights(heights.length)
  heights.forEach((px, i) => recordHeight(table, i, px))
  return table
}

describe('rowWindow', () => {
  // Ten rows of 40 px (row i spans [40 i, 40 i + 40)).
  const even = measured(Array(10).fill(40))

  test.each([
    // top, bottom, overscan → start, end, before, after
    [0, 100, 0, { start: 0, end: 3, before: 0, after: 280 }],
    [40, 80, 0, { start: 1, end: 2, before: 40, after: 320 }],
    [39, 81, 0, { start: 0, end: 3, before: 0, after: 280 }],
    [120, 200, 2, { start: 1, end: 7, before: 40, after: 120 }],
    // The last rows: nothing is left after them.
    [320, 400, 1, { start: 7, end: 10, before: 280, after: 0 }],
    // A table below the visible part still builds its first rows.
    [-500, -100, 2, { start: 0, end: 3, before: 0, after: 280 }],
  ])('visible part %d–%d, overscan %d', (top, bottom, overscan, expected) => {
    expect(rowWindow(even, top, bottom, overscan)).toEqual(expected)
  })

  test('the built rows and the left-out space add up to the whole table', () => {
    const mixed = measured([45, 45, 66, 45, 45, 88, 45, 45])
    const total = 45 * 6 + 66 + 88
    for (const top of [0, 50, 130, 200, 300]) {
      const { start, end, before, after } = rowWindow(mixed, top, top + 90, 1)
      let built = 0
      for (let i = start; i < end; i++) built += mixed.known[i]
      expect(before + built + after).toBe(total)
    }
  })

  test('rows never measured count as the average of the measured ones, or the guess', () => {
    const table = newRowHeights(1000, 50)
    expect(rowWindow(table, 0, 500, 0)).toEqual({ start: 0, end: 10, before: 0, after: 990 * 50 })
    recordHeight(table, 0, 30)
    recordHeight(table, 1, 60)
    expect(estimatedHeight(table)).toBe(45)
    const { start, before } = rowWindow(table, 30 + 60 + 45 * 100, 30 + 60 + 45 * 110, 0)
    expect(start).toBe(102)
    expect(before).toBe(30 + 60 + 45 * 100)
  })

  test('an empty list builds nothing and leaves no space', () => {
    expect(rowWindow(newRowHeights(0), 0, 800, 5)).toEqual({ start: 0, end: 0, before: 0, after: 0 })
  })
})

describe('recordHeight', () => {
  test('tells whether the height changed and keeps the average right', () => {
    const table = newRowHeights(3)
    expect(recordHeight(table, 0, 40)).toBe(true)
    expect(recordHeight(table, 0, 40.2)).toBe(false)
    expect(recordHeight(table, 0, 60)).toBe(true)
    expect(recordHeight(table, 1, 30)).toBe(true)
    expect(estimatedHeight(table)).toBe(45)
    // Outside the list, or a row that is not laid out (height 0): nothing is recorded.
    expect(recordHeight(table, 3, 40)).toBe(false)
    expect(recordHeight(table, 2, 0)).toBe(false)
    expect(estimatedHeight(table)).toBe(45)
  })
})

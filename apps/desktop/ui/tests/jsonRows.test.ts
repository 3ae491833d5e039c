import { describe, expect, test } from 'vitest'
import { JsonRowReader } from '../src/api/jsonRows'

function readInPieces(text: string, size: number): unknown[] {
  const reader = new JsonRowReader()
  const rows: unknown[] = []
  for (let at = 0; at < text.length; at += size) rows.push(...reader.push(text.slice(at, at + size)))
  reader.end()
  return rows
}

// Strings holding the characters that end elements, escapes (an escaped quote and a backslash
// before the closing quote), nested values and scalars.
const ROWS = [
  { id: 'a', name: 'Müller, "der Ältere" [GmbH] {x}', path: 'C:\\daten\\', tags: ['a', ['b']], n: null },
  { id: 'b', name: '\\"', nested: { list: [{ deep: '}]' }], empty: {} }, ok: true },
  [1, 2.5e3, 'drei'],
  'Škoda',
  -0.25,
  false,
  null,
]

describe('JsonRowReader', () => {
  const text = JSON.stringify(ROWS, null, 1)

  test.each([1, 2, 3, 7, 64, text.length])('gives every element whole when the text comes in pieces of %i', (size) => {
    expect(readInPieces(text, size)).toEqual(ROWS)
  })

  test('gives each element as soon as its text is complete', () => {
    const reader = new JsonRowReader()
    expect(reader.push('[{"id":1},{"id"')).toEqual([{ id: 1 }])
    expect(reader.push(':2}')).toEqual([{ id: 2 }])
    expect(reader.push(',3')).toEqual([])
    expect(reader.push(']\n')).toEqual([3])
    expect(() => reader.end()).not.toThrow()
  })

  test.each([
    ['an empty array', '[]', []],
    ['an array in spaces', ' [ ] ', []],
  ])('reads %s', (_, text, rows) => {
    expect(readInPieces(text, 1)).toEqual(rows)
  })

  test.each([
    ['an object', '{"id":1}'],
    ['null', 'null'],
    ['a missing separator', '[{"a":1} {"b":2}]'],
    ['a leading separator', '[,1]'],
    ['a trailing separator', '[1,]'],
    ['two separators', '[1,,2]'],
    ['text after the array', '[1] 2'],
    ['a broken element', '[{"a":}]'],
    ['an unfinished array', '[{"a":1}'],
  ])('refuses %s', (_, text) => {
    expect(() => readInPieces(text, 3)).toThrow(SyntaxError)
  })
})

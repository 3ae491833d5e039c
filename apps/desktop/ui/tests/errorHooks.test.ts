import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { CommandError } from '../src/api/client'
import { describeError, reportError, resetReportedError } from '../src/errorHooks'
import { toasts } from '../src/toast'
import { installFakeBridge, type FakeBridge } from './fakeBridge'

let fake: FakeBridge
beforeEach(() => {
  vi.useFakeTimers()
  resetReportedError()
  toasts.splice(0)
  fake = installFakeBridge({ log_frontend_error: () => null })
})
afterEach(() => vi.useRealTimers())

const logged = () => fake.calls.filter((c) => c.command === 'log_frontend_error').map((c) => c.args.message)

describe('reportError', () => {
  test('the same user text within five seconds is shown and logged once', () => {
    const start = 1_000_000
    reportError(new Error('first'), start)
    reportError(new TypeError('second'), start + 1000)
    reportError(new Error('third'), start + 6000)
    expect(toasts.map((t) => [t.tone, t.text])).toEqual([
      ['error', 'Etwas ist schiefgelaufen: Unerwarteter Fehler. Bitte erneut versuchen.'],
      ['error', 'Etwas ist schiefgelaufen: Unerwarteter Fehler. Bitte erneut versuchen.'],
    ])
    expect(logged()).toEqual(['Error: first', 'Error: third'])
  })

  test('a different text is reported at once', () => {
    reportError(new Error('a'), 0)
    reportError(new CommandError('internal', 'internal', 'x'), 10)
    expect(toasts.map((t) => t.text)).toEqual([
      'Etwas ist schiefgelaufen: Unerwarteter Fehler. Bitte erneut versuchen.',
      'Etwas ist schiefgelaufen: Technischer Fehler: x',
    ])
  })

  test('a failing log call is swallowed after the toast is shown', async () => {
    fake.handlers.log_frontend_error = () => Promise.reject('Command log_frontend_error not found')
    expect(() => reportError('boom', 0)).not.toThrow()
    await vi.runAllTimersAsync()
    expect(logged()).toEqual(['boom'])
  })
})

describe('describeError', () => {
  test('an error names itself and the first stack line from our sources', () => {
    const error = new RangeError('bad value')
    error.stack = [
      'RangeError: bad value',
      '    at inner (http://127.0.0.1:5173/node_modules/vue/x.js:1:1)',
      '    at save (http://127.0.0.1:5173/src/views/CustomerForm.vue:42:7)  ',
      '    at other (http://127.0.0.1:5173/src/main.ts:1:1)',
    ].join('\n')
    expect(describeError(error)).toBe(
      'RangeError: bad value (at save (http://127.0.0.1:5173/src/views/CustomerForm.vue:42:7))',
    )
  })

  test('without a stack line from our sources only name and message remain', () => {
    const error = new Error('plain')
    error.stack = 'Error: plain\n    at x (http://host/assets/index-abc.js:1:1)'
    expect(describeError(error)).toBe('Error: plain')
  })

  test.each([
    ['a long message', new Error('x'.repeat(2000)), 500],
    ['a long text', 'y'.repeat(2000), 500],
    ['multi-byte characters', 'ä'.repeat(600), 500],
  ])('%s is cut to 500 characters', (_name, value, length) => {
    expect(Array.from(describeError(value))).toHaveLength(length)
  })

  test('values that are not errors give their text form', () => {
    expect(describeError(42)).toBe('42')
    expect(describeError(undefined)).toBe('undefined')
    expect(describeError({ a: 1 })).toBe('[object Object]')
    expect(describeError(Object.create(null))).toBe('[object Object]')
  })
})

import { describe, expect, test } from 'vitest'
import { readLine, readPaymentTerms, templateLine } from '../src/views/invoices/draftForm'

const codes = [
  { code: 'ust19', label: 'USt 19 %' },
  { code: 'ust7', label: 'USt 7 %' },
]

describe('draft form', () => {
  test.each([
    ['', null],
    ['  14 ', 14],
    ['0', 0],
    ['-3', undefined],
    ['1.5', undefined],
    ['zehn', undefined],
  ])('payment terms %j read as %j', (text, days) => {
    expect(readPaymentTerms(text)).toBe(days)
  })

  test('a template keeps a configured tax code and gives way to the first one otherwise', () => {
    const base = { key: 'k', description: 'Versiegelung', unit: null, unit_price: 4550 }
    expect(templateLine({ ...base, tax_code: 'ust7' }, codes)).toMatchObject({
      description: 'Versiegelung',
      quantity: '1',
      unit: '',
      price: '45,50',
      discount: '0',
      tax_code: 'ust7',
    })
    expect(templateLine({ ...base, tax_code: 'alt16' }, codes).tax_code).toBe('ust19')
    expect(templateLine({ ...base, tax_code: null }, []).tax_code).toBe('')
  })

  test('unreadable texts mark their fields and send neutral values', () => {
    const edit = { key: 1, description: 'x', quantity: '1,23456', unit: ' ', price: '1,2,3', discount: '', tax_code: 'ust19' }
    expect(readLine(edit)).toEqual({
      line: { description: 'x', quantity: '0', unit: null, unit_price: 0, discount_percent: '0', tax_code: 'ust19' },
      marks: { quantity: true, price: true, discount: false },
    })
  })
})

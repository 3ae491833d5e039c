// The editing form of a draft's lines and terms, and the draft data it stands for. Each line
// keeps the texts as typed; the data is read from them on every change, and a text that does
// not read marks its field instead of reaching the backend.

import { decimalToInput, emptyToNull, formatCentsPlain, parseDecimal, parseMoney } from '../../format'
import type { DraftData, DraftLine, DraftRow, LineTemplate, TaxCode } from './records'

export interface EditableLine {
  key: number
  description: string
  quantity: string
  unit: string
  price: string
  discount: string
  tax_code: string
}

export interface LineMarks {
  quantity: boolean
  price: boolean
  discount: boolean
}

export interface DraftForm {
  service_date: string
  customer_notes: string
  payment_terms: string
}

let nextKey = 1

function line(fields: Omit<EditableLine, 'key'>): EditableLine {
  return { key: nextKey++, ...fields }
}

/** A new free line: one piece at no price yet, taxed with the first configured code. */
export function emptyLine(taxCodes: readonly TaxCode[]): EditableLine {
  return line({
    description: '',
    quantity: '1',
    unit: 'Stk',
    price: '',
    discount: '0',
    tax_code: taxCodes[0]?.code ?? '',
  })
}

/** A line from a template; a tax code that is no longer configured gives way to the first one. */
export function templateLine(template: LineTemplate, taxCodes: readonly TaxCode[]): EditableLine {
  const known = template.tax_code && taxCodes.some((code) => code.code === template.tax_code)
  return line({
    description: template.description,
    quantity: '1',
    unit: template.unit ?? '',
    price: formatCentsPlain(template.unit_price),
    discount: '0',
    tax_code: known ? template.tax_code! : (taxCodes[0]?.code ?? ''),
  })
}

/** The editing form of a stored line. */
export function storedLine(stored: DraftLine): EditableLine {
  return line({
    description: stored.description,
    quantity: decimalToInput(stored.quantity),
    unit: stored.unit ?? '',
    price: formatCentsPlain(stored.unit_price),
    discount: decimalToInput(stored.discount_percent),
    tax_code: stored.tax_code,
  })
}

/** A price text as shown once its field is left: with two decimals when it reads, else as typed. */
export function leftPriceText(text: string): string {
  const cents = parseMoney(text)
  return cents === null ? text : formatCentsPlain(cents)
}

/** The line as sent and which of its texts do not read. */
export function readLine(edit: EditableLine): { line: DraftLine; marks: LineMarks } {
  const quantity = parseDecimal(edit.quantity, 4)
  const price = parseMoney(edit.price)
  const discount = parseDecimal(edit.discount.trim() === '' ? '0' : edit.discount, 2)
  return {
    line: {
      description: edit.description,
      quantity: quantity ?? '0',
      unit: emptyToNull(edit.unit),
      unit_price: price ?? 0,
      discount_percent: discount ?? '0',
      tax_code: edit.tax_code,
    },
    marks: { quantity: quantity === null, price: price === null, discount: discount === null },
  }
}

/** Payment terms in days: null for nothing, undefined when the text is no whole number ≥ 0. */
export function readPaymentTerms(text: string): number | null | undefined {
  const trimmed = text.trim()
  if (trimmed === '') return null
  const days = Number(trimmed)
  return Number.isInteger(days) && days >= 0 ? days : undefined
}

/** The data of a stored draft, in the order the form builds it. */
export function storedData(draft: DraftRow): DraftData {
  return {
    customer_id: draft.customer_id,
    job_id: draft.job_id,
    service_date: draft.service_date,
    lines: draft.lines,
    customer_notes: draft.customer_notes,
    payment_terms_days: draft.payment_terms_days,
  }
}

/** The draft data the form stands for, the marks of every line and of the payment terms. */
export function readForm(
  draft: DraftRow,
  form: DraftForm,
  lines: readonly EditableLine[],
): { data: DraftData; marks: LineMarks[]; termsInvalid: boolean } {
  const read = lines.map(readLine)
  const terms = readPaymentTerms(form.payment_terms)
  return {
    data: {
      customer_id: draft.customer_id,
      job_id: draft.job_id,
      service_date: form.service_date === '' ? null : form.service_date,
      lines: read.map((entry) => entry.line),
      customer_notes: emptyToNull(form.customer_notes),
      payment_terms_days: terms ?? null,
    },
    marks: read.map((entry) => entry.marks),
    termsInvalid: terms === undefined,
  }
}

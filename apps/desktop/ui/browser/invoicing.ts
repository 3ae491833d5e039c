// Preparing invoicing data directly through the backend: the invoicing setup, a customer with
// an address, and issued invoices of a completed job, dated as a test needs them.

import { randomUUID } from 'node:crypto'
import { browserToday, individual, type Backend } from './harness'

export const INVOICING_CONFIG = {
  issuer: {
    name: 'Muster Dellentechnik',
    street: 'Hauptstr. 1',
    postal_code: '12345',
    city: 'Musterstadt',
    country_code: 'DE',
    tax_number: '12/345/67890',
  },
  tax_codes: [
    { code: 'ust19', label: 'USt 19 %', rate_percent: '19', treatment: 'taxable', invoice_note: null },
    { code: 'ust7', label: 'USt 7 %', rate_percent: '7', treatment: 'taxable', invoice_note: null },
  ],
  tax_rounding: 'per_tax_code_total',
  invoice_series: { series: 'RE', prefix: 'RE-', width: 5, yearly_reset: true },
  cancellation_series: { series: 'ST', prefix: 'ST-', width: 5, yearly_reset: true },
  payment_terms_days: 14,
}

export async function configureInvoicing(backend: Backend): Promise<void> {
  await backend.call('update_invoicing_config', {
    opId: randomUUID(),
    expectedVersion: null,
    config: INVOICING_CONFIG,
  })
}

export async function newCustomer(backend: Backend, first: string, last: string): Promise<string> {
  const customer = await backend.call<{ id: string }>('create_customer', {
    opId: randomUUID(),
    data: individual(first, last, { street: 'Gartenweg 3', postal_code: '80331', city: 'München' }),
  })
  return customer.id
}

export interface Job {
  id: string
  job_number: string
  version: number
}

export const newJob = (backend: Backend, customerId: string) =>
  backend.call<Job>('create_job', { opId: randomUUID(), data: { customer_id: customerId } })

/** "YYYY-MM-DD" of the browser's today moved by `days`. */
export function dayFromToday(days: number): string {
  const { year, month, day } = browserToday()
  const date = new Date(Date.UTC(year, month - 1, day + days))
  return date.toISOString().slice(0, 10)
}

/**
 * Whether yesterday lies in the previous year: an invoice due yesterday is then not in the
 * list of the current year, which the invoice list shows at first.
 */
export const NEW_YEARS_DAY = dayFromToday(-1).slice(0, 4) !== dayFromToday(0).slice(0, 4)

export interface Issued {
  id: string
  document_number: string
}

/** An issued invoice over one line of `cents` net for a new completed job of the customer. */
export async function issueInvoice(
  backend: Backend,
  customerId: string,
  options: { cents: number; issueDate?: string; termsDays?: number | null },
): Promise<Issued & { job: Job }> {
  const job = await newJob(backend, customerId)
  await backend.call('change_job_status', { opId: randomUUID(), id: job.id, version: job.version, to: 'abgeschlossen' })
  const draft = await backend.call<{ id: string; version: number }>('create_draft', {
    opId: randomUUID(),
    data: {
      customer_id: customerId,
      job_id: job.id,
      service_date: options.issueDate ?? dayFromToday(0),
      lines: [
        { description: 'Dellenentfernung Dach', quantity: '1', unit: 'Stk', unit_price: options.cents, discount_percent: '0', tax_code: 'ust19' },
      ],
      customer_notes: null,
      payment_terms_days: options.termsDays ?? null,
    },
  })
  const issued = await backend.call<Issued>('issue_invoice', {
    opId: randomUUID(),
    draftId: draft.id,
    version: draft.version,
    issueDate: options.issueDate ?? dayFromToday(0),
  })
  return { ...issued, job }
}

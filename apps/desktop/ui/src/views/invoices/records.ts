// The invoicing records as the draft, document and payment commands send them, as far as the
// invoice pages read them.

/** One line of a draft: money in cents, quantities and percentages as decimal strings. */
export interface DraftLine {
  description: string
  quantity: string
  unit: string | null
  unit_price: number
  discount_percent: string
  tax_code: string
}

/** What a draft holds and `create_draft` / `update_draft` take. */
export interface DraftData {
  customer_id: string
  job_id: string | null
  service_date: string | null
  lines: DraftLine[]
  customer_notes: string | null
  payment_terms_days: number | null
}

/** A draft as `update_draft` answers it. */
export interface InvoiceDraft extends DraftData {
  id: string
  status: 'open' | 'issued'
  issued_document_id: string | null
  version: number
  updated_at: string
}

/** A draft as the draft lists and `get_draft` send it, with the names shown beside it. */
export interface DraftRow extends InvoiceDraft {
  customer_name: string
  job_number: string | null
}

export interface Balance {
  gross: number
  paid: number
  outstanding: number
  state: string
}

/** One issued document in the document list. */
export interface DocumentRow {
  id: string
  kind: string
  document_number: string
  issue_date: string
  due_date: string | null
  customer_name: string
  job_number: string | null
  balance: Balance
  reminder_level: string | null
}

export interface TaxGroup {
  code: string
  label: string
  net: number
  tax: number
}

/** The answer of `preview_draft`. */
export interface Calculation {
  lines: { net: number }[]
  tax_groups: TaxGroup[]
  totals: { net: number; gross: number }
}

export interface TaxCode {
  code: string
  label: string
}

export interface InvoicingConfig {
  tax_codes: TaxCode[]
  payment_terms_days: number
}

export interface LineTemplate {
  key: string
  description: string
  unit: string | null
  unit_price: number
  tax_code: string | null
}

export interface Party {
  name: string
  company_name?: string | null
  street?: string | null
  postal_code?: string | null
  city?: string | null
  vat_id?: string | null
}

export interface Issuer extends Party {
  phone?: string | null
  email?: string | null
  tax_number?: string | null
  bank?: { account_holder: string; iban: string; bic?: string | null; bank_name?: string | null } | null
  legal_footer?: string | null
}

export interface SnapshotLine {
  position: number
  description: string
  quantity: string
  unit: string | null
  unit_price: number
  discount_percent: string
  tax_rate_percent: string
  net: number
}

/** The frozen content of an issued document. */
export interface DocumentSnapshot {
  kind: string
  document_number: string
  issue_date: string
  service_date: string
  due_date: string | null
  job_number: string | null
  issuer: Issuer
  recipient: Party
  vehicle: {
    make?: string | null
    model?: string | null
    registration_number?: string | null
    vin?: string | null
  } | null
  lines: SnapshotLine[]
  tax_groups: TaxGroup[]
  totals: { net: number; gross: number }
  tax_notes: string[]
  customer_notes: string | null
  corrects: { document_id: string; document_number: string; issue_date: string } | null
  cancellation_reason: string | null
  config_version: number
}

export interface IssuedDocument {
  id: string
  kind: string
  document_number: string
  snapshot: DocumentSnapshot
  snapshot_sha256: string
  issued_at: string
}

export interface Payment {
  id: string
  amount: number
  method: string
  received_on: string
  reference: string | null
  note: string | null
  reverses_payment_id: string | null
}

/** The answer of `get_document`. */
export interface DocumentRecord {
  document: IssuedDocument
  balance: Balance | null
  payments: Payment[]
  cancelled_by: string | null
  integrity_ok: boolean
}

/** A job as far as the draft editor reads it. */
export interface DraftJob {
  id: string
  version: number
  job_number: string
  status: string
  allowed_transitions: string[]
}

/** An invoice whose outstanding amount was due before `today` ("YYYY-MM-DD"). */
export function isOverdue(row: DocumentRow, today: string): boolean {
  return (
    row.kind === 'invoice' &&
    row.balance.outstanding > 0 &&
    row.balance.state !== 'cancelled' &&
    !!row.due_date &&
    row.due_date < today
  )
}

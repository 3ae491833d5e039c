// The bookkeeping export as the page reads it: the request being edited, the preview and the
// manifests of the history, and the texts of the preview's issues.

import { decimalToInput, todayIso } from '../../format'
import { labelTable } from '../../i18n'

export interface ExportRequest {
  period_from: string
  period_to: string
  include_payments: boolean
  confirm_reexport: boolean
}

export interface SourceRef {
  source_type: string
  source_id: string
  reference: string
}

export interface ExportIssue {
  code: string
  source: SourceRef | null
  detail: string | null
}

export interface TaxCodeTotals {
  tax_code: string
  tax_rate_percent: string
  net: number
  tax: number
  gross: number
}

export interface ExportTotals {
  document_count: number
  payment_count: number
  by_tax_code: TaxCodeTotals[]
  documents_gross: number
  payments_total: number
}

export interface ExportPreview {
  request: ExportRequest
  row_count: number
  totals: ExportTotals
  validation: { errors: ExportIssue[]; warnings: ExportIssue[] }
  previous_exports: { id: string; created_at: string; file_name: string }[]
}

export interface ExportManifest {
  id: string
  created_at: string
  request: ExportRequest
  row_count: number
  totals: ExportTotals
  reexport_of: string[]
}

/** The request a page starts with: this month up to today, payments included. */
export function startRequest(today: Date = new Date()): ExportRequest {
  return {
    period_from: todayIso(new Date(today.getFullYear(), today.getMonth(), 1)),
    period_to: todayIso(today),
    include_payments: true,
    confirm_reexport: false,
  }
}

const ISSUE_CODES = [
  'unmapped_tax_code',
  'unmapped_payment_method',
  'unsupported_snapshot_version',
  'no_account_mapping',
  'records_already_exported',
  'cancels_document_from_earlier_period',
] as const

const issueLabels = labelTable('exports', ISSUE_CODES, 'issue_')

/** The text of an issue code; a code the page does not know is shown as it is. */
export function issueLabel(code: string): string {
  return issueLabels[code] ?? code
}

/** "19 %" or "10,7 %" for a rate given as a decimal string. */
export function formatRate(rate: string): string {
  return `${decimalToInput(rate)} %`
}

/** Whether a preview may be recorded as an export now. */
export function canCreate(preview: ExportPreview | null, request: ExportRequest, busy: boolean): boolean {
  if (busy || preview === null) return false
  if (preview.row_count === 0 || preview.validation.errors.length > 0) return false
  return preview.previous_exports.length === 0 || request.confirm_reexport
}

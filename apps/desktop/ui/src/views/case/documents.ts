// The documents of a case as the documents tab shows them: the records it reads, the kinds it
// generates, the issued documents whose PDF is still to archive, sizes and recipients.

export interface CaseDocument {
  id: string
  version: number
  kind: string
  title: string
  file_name: string
  size_bytes: number
  issued_document_id: string | null
  created_at: string
  archived_at: string | null
}

export interface IssuedRow {
  id: string
  kind: string
  document_number: string
  job_number?: string | null
  balance: { gross: number }
}

export interface SentEmail {
  id: string
  sent_at: string
  data: { to: string[]; cc: string[]; subject: string; attachments: { file_name: string }[] }
}

/** The kinds the tab generates, in the order of its tiles. */
export const GENERATED_KINDS = ['estimate', 'repair_order', 'photo_report', 'handover', 'acceptance'] as const
export type GeneratedKind = (typeof GENERATED_KINDS)[number]

/** The issued documents for which no case document holds the PDF yet. */
export function issuedToArchive(issued: readonly IssuedRow[], documents: readonly CaseDocument[]): IssuedRow[] {
  const archived = new Set(documents.map((doc) => doc.issued_document_id).filter((id) => id))
  return issued.filter((row) => !archived.has(row.id))
}

/** A file size in whole kilobytes, at least 1: "1 KB" for 300 bytes. */
export function documentSize(bytes: number): string {
  return `${Math.max(1, Math.round(bytes / 1024))} KB`
}

/** The "to" and then the "cc" addresses of a sent e-mail, joined by ", ". */
export function recipientsOf(email: SentEmail): string {
  return [...email.data.to, ...email.data.cc].join(', ')
}

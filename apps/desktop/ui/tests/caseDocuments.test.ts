import { describe, expect, test } from 'vitest'
import { documentSize, issuedToArchive, type CaseDocument, type IssuedRow } from '../src/views/case/documents'

function caseDocument(id: string, issued: string | null): CaseDocument {
  return {
    id,
    version: 1,
    kind: issued ? 'invoice' : 'estimate',
    title: id,
    file_name: `${id}.pdf`,
    size_bytes: 300,
    issued_document_id: issued,
    created_at: '2025-01-10T08:15:00.000Z',
    archived_at: null,
  }
}

const row = (id: string): IssuedRow => ({ id, kind: 'invoice', document_number: `RE-${id}`, balance: { gross: 100 } })

describe('case documents', () => {
  test('an issued document is offered for archiving until a case document holds its PDF', () => {
    const rows = [row('d-1'), row('d-2')]
    expect(issuedToArchive(rows, [caseDocument('c-1', null)]).map((r) => r.id)).toEqual(['d-1', 'd-2'])
    expect(issuedToArchive(rows, [caseDocument('c-2', 'd-2')]).map((r) => r.id)).toEqual(['d-1'])
  })

  test.each([
    [300, '1 KB'],
    [0, '1 KB'],
    [1536, '2 KB'],
    [2_097_152, '2048 KB'],
  ])('%i bytes show as %s', (bytes, shown) => {
    expect(documentSize(bytes)).toBe(shown)
  })
})

-- Case documents: the documents of a damage case, generated PDFs and uploaded
-- files, whose bytes are stored content-addressed like photos.

CREATE TABLE case_document (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  job_id TEXT REFERENCES job (id),
  issued_document_id TEXT REFERENCES issued_document (id),
  kind TEXT NOT NULL CHECK (kind IN (
    'estimate', 'repair_order', 'invoice', 'cancellation', 'photo_report', 'acceptance',
    'handover', 'upload')),
  title TEXT NOT NULL,
  file_name TEXT NOT NULL,
  media_type TEXT NOT NULL
    CHECK (media_type IN ('application/pdf', 'image/jpeg', 'image/png', 'image/webp')),
  size_bytes INTEGER NOT NULL CHECK (size_bytes > 0),
  sha256 TEXT NOT NULL CHECK (length(sha256) = 64),
  source TEXT NOT NULL CHECK (json_valid(source)),
  version INTEGER NOT NULL CHECK (version >= 1),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  updated_by TEXT NOT NULL REFERENCES actor (id),
  archived_at TEXT,
  CHECK (job_id IS NOT NULL OR issued_document_id IS NOT NULL)
) STRICT;

CREATE INDEX case_document_by_job ON case_document (job_id, archived_at);
CREATE UNIQUE INDEX case_document_one_pdf_per_issued_document ON case_document (issued_document_id)
  WHERE issued_document_id IS NOT NULL;

CREATE TRIGGER case_document_guard_update BEFORE UPDATE ON case_document
WHEN NEW.id IS NOT OLD.id
  OR NEW.organization_id IS NOT OLD.organization_id
  OR NEW.job_id IS NOT OLD.job_id
  OR NEW.issued_document_id IS NOT OLD.issued_document_id
  OR NEW.kind IS NOT OLD.kind
  OR NEW.title IS NOT OLD.title
  OR NEW.file_name IS NOT OLD.file_name
  OR NEW.media_type IS NOT OLD.media_type
  OR NEW.size_bytes IS NOT OLD.size_bytes
  OR NEW.sha256 IS NOT OLD.sha256
  OR NEW.source IS NOT OLD.source
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.created_by IS NOT OLD.created_by
  OR NEW.version <> OLD.version + 1
BEGIN
  SELECT RAISE(ABORT, 'case_document: content is immutable');
END;

CREATE TRIGGER case_document_guard_delete BEFORE DELETE ON case_document
BEGIN
  SELECT RAISE(ABORT, 'case_document: rows are archived, not deleted');
END;

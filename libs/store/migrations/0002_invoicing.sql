-- Invoicing: invoice drafts, issued documents and payments. Issued documents
-- and payments can never be updated or deleted, an issued draft is frozen,
-- totals are consistent and signed by the kind of document, an invoice has at
-- most one cancellation and a payment at most one reversal, and payments only
-- reference invoices.

-- issued_document does not exist yet; SQLite resolves foreign keys when rows
-- are written, not when tables are created.
CREATE TABLE invoice_draft (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  status TEXT NOT NULL CHECK (status IN ('open', 'issued')),
  issued_document_id TEXT REFERENCES issued_document (id),
  customer_id TEXT NOT NULL REFERENCES customer (id),
  job_id TEXT REFERENCES job (id),
  service_date TEXT,
  lines TEXT NOT NULL CHECK (json_valid(lines) AND json_type(lines) = 'array'),
  customer_notes TEXT,
  payment_terms_days INTEGER
    CHECK (payment_terms_days IS NULL OR payment_terms_days BETWEEN 0 AND 365),
  version INTEGER NOT NULL CHECK (version >= 1),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  updated_by TEXT NOT NULL REFERENCES actor (id),
  archived_at TEXT,
  CHECK ((status = 'issued') = (issued_document_id IS NOT NULL))
) STRICT;

CREATE INDEX invoice_draft_by_org ON invoice_draft (organization_id, status);
CREATE INDEX invoice_draft_by_job ON invoice_draft (job_id);

CREATE TRIGGER invoice_draft_guard_update BEFORE UPDATE ON invoice_draft
WHEN NEW.id IS NOT OLD.id
  OR NEW.organization_id IS NOT OLD.organization_id
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.created_by IS NOT OLD.created_by
  OR NEW.version <> OLD.version + 1
BEGIN
  SELECT RAISE(ABORT, 'invoice_draft: immutable column changed or version not incremented');
END;

CREATE TRIGGER invoice_draft_frozen_when_issued BEFORE UPDATE ON invoice_draft
WHEN OLD.status = 'issued'
BEGIN
  SELECT RAISE(ABORT, 'invoice_draft: issued drafts are frozen');
END;

CREATE TRIGGER invoice_draft_keep_issued BEFORE DELETE ON invoice_draft
WHEN OLD.status = 'issued'
BEGIN
  SELECT RAISE(ABORT, 'invoice_draft: issued drafts cannot be deleted');
END;

CREATE TABLE issued_document (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  kind TEXT NOT NULL CHECK (kind IN ('invoice', 'cancellation')),
  document_number TEXT NOT NULL CHECK (length(document_number) > 0),
  issue_date TEXT NOT NULL,
  service_date TEXT NOT NULL,
  due_date TEXT,
  customer_id TEXT NOT NULL REFERENCES customer (id),
  job_id TEXT REFERENCES job (id),
  draft_id TEXT REFERENCES invoice_draft (id),
  corrects_document_id TEXT REFERENCES issued_document (id),
  currency TEXT NOT NULL CHECK (currency = 'EUR'),
  net_total INTEGER NOT NULL,
  tax_total INTEGER NOT NULL,
  gross_total INTEGER NOT NULL,
  snapshot TEXT NOT NULL CHECK (json_valid(snapshot)),
  snapshot_sha256 TEXT NOT NULL CHECK (length(snapshot_sha256) = 64),
  config_version INTEGER NOT NULL CHECK (config_version >= 1),
  issued_at TEXT NOT NULL,
  issued_by TEXT NOT NULL REFERENCES actor (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  UNIQUE (organization_id, document_number),
  CHECK (gross_total = net_total + tax_total),
  CHECK (
    (kind = 'invoice' AND gross_total > 0 AND corrects_document_id IS NULL)
    OR (kind = 'cancellation' AND gross_total < 0 AND corrects_document_id IS NOT NULL))
) STRICT;

CREATE UNIQUE INDEX issued_document_one_cancellation ON issued_document (corrects_document_id)
  WHERE corrects_document_id IS NOT NULL;
CREATE UNIQUE INDEX issued_document_one_per_draft ON issued_document (draft_id)
  WHERE draft_id IS NOT NULL;
CREATE INDEX issued_document_by_date ON issued_document (organization_id, issue_date);
CREATE INDEX issued_document_by_job ON issued_document (job_id);
CREATE INDEX issued_document_by_customer ON issued_document (customer_id);

CREATE TRIGGER issued_document_immutable BEFORE UPDATE ON issued_document
BEGIN
  SELECT RAISE(ABORT, 'issued_document: issued documents are immutable');
END;

CREATE TRIGGER issued_document_no_delete BEFORE DELETE ON issued_document
BEGIN
  SELECT RAISE(ABORT, 'issued_document: issued documents cannot be deleted');
END;

CREATE TRIGGER issued_document_cancellation_matches BEFORE INSERT ON issued_document
WHEN NEW.kind = 'cancellation' AND NOT EXISTS (
  SELECT 1 FROM issued_document o
  WHERE o.id = NEW.corrects_document_id
    AND o.kind = 'invoice'
    AND o.organization_id = NEW.organization_id
    AND o.gross_total = -NEW.gross_total
    AND o.net_total = -NEW.net_total
    AND o.tax_total = -NEW.tax_total)
BEGIN
  SELECT RAISE(ABORT, 'issued_document: cancellation does not match an invoice');
END;

CREATE TABLE payment (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  document_id TEXT NOT NULL REFERENCES issued_document (id),
  amount INTEGER NOT NULL CHECK (amount <> 0),
  method TEXT NOT NULL CHECK (method IN ('cash', 'bank_transfer', 'card_external', 'other')),
  received_on TEXT NOT NULL,
  reference TEXT,
  note TEXT,
  reverses_payment_id TEXT REFERENCES payment (id),
  recorded_at TEXT NOT NULL,
  recorded_by TEXT NOT NULL REFERENCES actor (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  CHECK ((amount > 0) = (reverses_payment_id IS NULL))
) STRICT;

CREATE UNIQUE INDEX payment_one_reversal ON payment (reverses_payment_id)
  WHERE reverses_payment_id IS NOT NULL;
CREATE INDEX payment_by_document ON payment (document_id);

CREATE TRIGGER payment_immutable BEFORE UPDATE ON payment
BEGIN
  SELECT RAISE(ABORT, 'payment: payments are immutable; record a reversal');
END;

CREATE TRIGGER payment_no_delete BEFORE DELETE ON payment
BEGIN
  SELECT RAISE(ABORT, 'payment: payments cannot be deleted; record a reversal');
END;

CREATE TRIGGER payment_targets_invoice BEFORE INSERT ON payment
WHEN NOT EXISTS (
  SELECT 1 FROM issued_document d
  WHERE d.id = NEW.document_id
    AND d.kind = 'invoice'
    AND d.organization_id = NEW.organization_id)
BEGIN
  SELECT RAISE(ABORT, 'payment: payments must reference an invoice');
END;

CREATE TRIGGER payment_reversal_matches BEFORE INSERT ON payment
WHEN NEW.reverses_payment_id IS NOT NULL AND NOT EXISTS (
  SELECT 1 FROM payment p
  WHERE p.id = NEW.reverses_payment_id
    AND p.reverses_payment_id IS NULL
    AND p.amount = -NEW.amount
    AND p.document_id = NEW.document_id)
BEGIN
  SELECT RAISE(ABORT, 'payment: reversal does not match the original payment');
END;

-- Accounting exports: the append-only history of exports. Each export keeps
-- its manifest, the exact file content and its hash, and one item row per
-- source record, so that repeated exports can be detected.

CREATE TABLE accounting_export (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  provider TEXT NOT NULL,
  period_from TEXT NOT NULL,
  period_to TEXT NOT NULL,
  manifest TEXT NOT NULL CHECK (json_valid(manifest)),
  file_name TEXT NOT NULL,
  content BLOB NOT NULL,
  content_sha256 TEXT NOT NULL CHECK (length(content_sha256) = 64),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  CHECK (period_from <= period_to)
) STRICT;

CREATE INDEX accounting_export_by_org ON accounting_export (organization_id, created_at);

CREATE TABLE accounting_export_item (
  export_id TEXT NOT NULL REFERENCES accounting_export (id),
  source_type TEXT NOT NULL CHECK (source_type IN ('issued_document', 'payment')),
  source_id TEXT NOT NULL,
  reference TEXT NOT NULL,
  PRIMARY KEY (export_id, source_type, source_id)
) STRICT;

CREATE INDEX accounting_export_item_by_source ON accounting_export_item (source_id);

CREATE TRIGGER accounting_export_immutable BEFORE UPDATE ON accounting_export
BEGIN
  SELECT RAISE(ABORT, 'accounting_export: export history is append-only');
END;

CREATE TRIGGER accounting_export_no_delete BEFORE DELETE ON accounting_export
BEGIN
  SELECT RAISE(ABORT, 'accounting_export: export history is append-only');
END;

CREATE TRIGGER accounting_export_item_immutable BEFORE UPDATE ON accounting_export_item
BEGIN
  SELECT RAISE(ABORT, 'accounting_export_item: export history is append-only');
END;

CREATE TRIGGER accounting_export_item_no_delete BEFORE DELETE ON accounting_export_item
BEGIN
  SELECT RAISE(ABORT, 'accounting_export_item: export history is append-only');
END;

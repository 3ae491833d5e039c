-- Foundation: the identity of the workspace (organization, device, actor,
-- workspace), versioned settings documents and number sequences, the business
-- records customer, vehicle and job, and the change records (applied
-- operations, audit log, synchronization outbox).

CREATE TABLE organization (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  cloud_organization_ref TEXT UNIQUE,
  cloud_linked_at TEXT
) STRICT;

CREATE TABLE device (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  display_name TEXT NOT NULL,
  registered_at TEXT NOT NULL,
  remote_registered_at TEXT
) STRICT;

CREATE TABLE actor (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  kind TEXT NOT NULL CHECK (kind IN ('local_owner', 'user', 'system')),
  display_name TEXT NOT NULL,
  remote_user_ref TEXT,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE workspace (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  local_actor_id TEXT NOT NULL REFERENCES actor (id),
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE organization_setting (
  organization_id TEXT NOT NULL REFERENCES organization (id),
  key TEXT NOT NULL,
  value TEXT NOT NULL CHECK (json_valid(value)),
  version INTEGER NOT NULL CHECK (version >= 1),
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL REFERENCES actor (id),
  PRIMARY KEY (organization_id, key)
) STRICT;

CREATE TABLE number_sequence (
  organization_id TEXT NOT NULL REFERENCES organization (id),
  series TEXT NOT NULL,
  next_value INTEGER NOT NULL CHECK (next_value >= 1),
  PRIMARY KEY (organization_id, series)
) STRICT;

CREATE TABLE customer (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  kind TEXT NOT NULL CHECK (kind IN ('individual', 'business')),
  company_name TEXT,
  first_name TEXT,
  last_name TEXT,
  street TEXT,
  postal_code TEXT,
  city TEXT,
  country_code TEXT NOT NULL CHECK (length(country_code) = 2),
  email TEXT,
  phone TEXT,
  vat_id TEXT,
  notes TEXT,
  version INTEGER NOT NULL CHECK (version >= 1),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  updated_by TEXT NOT NULL REFERENCES actor (id),
  archived_at TEXT
) STRICT;

CREATE INDEX customer_by_org ON customer (organization_id, archived_at);

CREATE TABLE vehicle (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  customer_id TEXT REFERENCES customer (id),
  make TEXT NOT NULL,
  model TEXT,
  variant TEXT,
  registration_number TEXT,
  vin TEXT CHECK (vin IS NULL OR length(vin) = 17),
  first_registration TEXT,
  color TEXT,
  mileage_km INTEGER CHECK (mileage_km IS NULL OR mileage_km >= 0),
  notes TEXT,
  version INTEGER NOT NULL CHECK (version >= 1),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  updated_by TEXT NOT NULL REFERENCES actor (id),
  archived_at TEXT
) STRICT;

CREATE INDEX vehicle_by_org ON vehicle (organization_id, archived_at);
CREATE INDEX vehicle_by_customer ON vehicle (customer_id);

CREATE TABLE job (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  job_number TEXT NOT NULL,
  customer_id TEXT NOT NULL REFERENCES customer (id),
  vehicle_id TEXT REFERENCES vehicle (id),
  status TEXT NOT NULL CHECK (status IN (
    'anfrage', 'besichtigung', 'kalkulation', 'angebot_erstellt', 'freigegeben', 'eingeplant',
    'in_bearbeitung', 'qualitaetskontrolle', 'abgeschlossen', 'abgerechnet', 'bezahlt',
    'storniert')),
  damage_description TEXT,
  internal_notes TEXT,
  scheduled_start TEXT,
  completed_at TEXT,
  assigned_actor_id TEXT REFERENCES actor (id),
  version INTEGER NOT NULL CHECK (version >= 1),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  updated_by TEXT NOT NULL REFERENCES actor (id),
  archived_at TEXT,
  UNIQUE (organization_id, job_number)
) STRICT;

CREATE INDEX job_by_customer ON job (customer_id);
CREATE INDEX job_by_vehicle ON job (vehicle_id);
CREATE INDEX job_by_status ON job (organization_id, status);

CREATE TRIGGER customer_guard_update BEFORE UPDATE ON customer
WHEN NEW.id IS NOT OLD.id
  OR NEW.organization_id IS NOT OLD.organization_id
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.created_by IS NOT OLD.created_by
  OR NEW.version <> OLD.version + 1
BEGIN
  SELECT RAISE(ABORT, 'customer: immutable column changed or version not incremented');
END;

CREATE TRIGGER customer_guard_delete BEFORE DELETE ON customer
BEGIN
  SELECT RAISE(ABORT, 'customer: rows are archived, not deleted');
END;

CREATE TRIGGER vehicle_guard_update BEFORE UPDATE ON vehicle
WHEN NEW.id IS NOT OLD.id
  OR NEW.organization_id IS NOT OLD.organization_id
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.created_by IS NOT OLD.created_by
  OR NEW.version <> OLD.version + 1
BEGIN
  SELECT RAISE(ABORT, 'vehicle: immutable column changed or version not incremented');
END;

CREATE TRIGGER vehicle_guard_delete BEFORE DELETE ON vehicle
BEGIN
  SELECT RAISE(ABORT, 'vehicle: rows are archived, not deleted');
END;

CREATE TRIGGER job_guard_update BEFORE UPDATE ON job
WHEN NEW.id IS NOT OLD.id
  OR NEW.organization_id IS NOT OLD.organization_id
  OR NEW.job_number IS NOT OLD.job_number
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.created_by IS NOT OLD.created_by
  OR NEW.version <> OLD.version + 1
BEGIN
  SELECT RAISE(ABORT, 'job: immutable column changed or version not incremented');
END;

CREATE TRIGGER job_guard_delete BEFORE DELETE ON job
BEGIN
  SELECT RAISE(ABORT, 'job: rows are archived, not deleted');
END;

CREATE TABLE applied_operation (
  operation_id TEXT PRIMARY KEY CHECK (length(operation_id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  command TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  result TEXT NOT NULL CHECK (json_valid(result)),
  actor_id TEXT NOT NULL REFERENCES actor (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  applied_at TEXT NOT NULL
) STRICT;

CREATE TABLE audit_log (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  at TEXT NOT NULL,
  actor_id TEXT NOT NULL REFERENCES actor (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  operation_id TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  entity_version INTEGER NOT NULL,
  action TEXT NOT NULL,
  details TEXT NOT NULL CHECK (json_valid(details))
) STRICT;

CREATE INDEX audit_by_entity ON audit_log (entity_type, entity_id);

CREATE TRIGGER audit_log_append_only_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;

CREATE TRIGGER audit_log_append_only_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;

CREATE TABLE sync_outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  event_id TEXT NOT NULL UNIQUE CHECK (length(event_id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  operation TEXT NOT NULL CHECK (operation IN ('upsert', 'delete')),
  entity_version INTEGER NOT NULL CHECK (entity_version >= 1),
  payload_version INTEGER NOT NULL CHECK (payload_version >= 1),
  payload TEXT NOT NULL CHECK (json_valid(payload)),
  operation_id TEXT NOT NULL,
  actor_id TEXT NOT NULL REFERENCES actor (id),
  device_id TEXT NOT NULL REFERENCES device (id),
  created_at TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending'
    CHECK (status IN ('pending', 'in_flight', 'acked', 'rejected')),
  attempts INTEGER NOT NULL DEFAULT 0 CHECK (attempts >= 0),
  next_attempt_at TEXT,
  last_error TEXT,
  acked_at TEXT,
  server_ack TEXT
) STRICT;

CREATE INDEX sync_outbox_by_status ON sync_outbox (status, seq);
CREATE INDEX sync_outbox_by_entity ON sync_outbox (entity_type, entity_id);

CREATE TRIGGER sync_outbox_event_immutable
BEFORE UPDATE OF event_id, organization_id, entity_type, entity_id, operation, entity_version,
  payload_version, payload, operation_id, actor_id, device_id, created_at ON sync_outbox
BEGIN
  SELECT RAISE(ABORT, 'sync_outbox: event content is immutable');
END;

CREATE TRIGGER sync_outbox_keep_unacked BEFORE DELETE ON sync_outbox
WHEN OLD.status <> 'acked'
BEGIN
  SELECT RAISE(ABORT, 'sync_outbox: unacknowledged events cannot be deleted');
END;

-- Staff: employees and the assignment of a job to an employee.

CREATE TABLE employee (
  id TEXT PRIMARY KEY CHECK (length(id) = 36),
  organization_id TEXT NOT NULL REFERENCES organization (id),
  first_name TEXT,
  last_name TEXT NOT NULL,
  role TEXT,
  email TEXT,
  phone TEXT,
  notes TEXT,
  version INTEGER NOT NULL CHECK (version >= 1),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES actor (id),
  updated_by TEXT NOT NULL REFERENCES actor (id),
  archived_at TEXT
) STRICT;

CREATE INDEX employee_by_org ON employee (organization_id, archived_at);

CREATE TRIGGER employee_guard_update BEFORE UPDATE ON employee
WHEN NEW.id IS NOT OLD.id
  OR NEW.organization_id IS NOT OLD.organization_id
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.created_by IS NOT OLD.created_by
  OR NEW.version <> OLD.version + 1
BEGIN
  SELECT RAISE(ABORT, 'employee: immutable column changed or version not incremented');
END;

CREATE TRIGGER employee_guard_delete BEFORE DELETE ON employee
BEGIN
  SELECT RAISE(ABORT, 'employee: rows are archived, not deleted');
END;

ALTER TABLE job ADD COLUMN assigned_employee_id TEXT REFERENCES employee (id);

CREATE INDEX job_by_employee ON job (assigned_employee_id);

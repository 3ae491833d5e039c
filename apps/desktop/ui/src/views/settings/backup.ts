// The answers of the backup commands and the record counts a backup's manifest shows.

import { t } from '../../i18n'

export interface BackupManifest {
  created_at: string
  organization_name: string
  record_counts: Record<string, number>
}

/** A written backup, or one chosen for a restore: its folder and what it holds. */
export interface BackupResult {
  directory: string
  manifest: BackupManifest
}

export interface RestoreReport {
  previous_database: string | null
}

/** The tables whose record counts are shown, in this order. */
export const COUNTED_TABLES = [
  'customer',
  'vehicle',
  'job',
  'issued_document',
  'payment',
  'accounting_export',
  'attachment',
] as const

export interface RecordCount {
  key: string
  label: string
  count: number
}

/** The shown counts of a manifest; a table the manifest does not name counts 0. */
export function recordCounts(manifest: BackupManifest): RecordCount[] {
  return COUNTED_TABLES.map((key) => ({
    key,
    label: t(`settings.count_${key}`),
    count: manifest.record_counts?.[key] ?? 0,
  }))
}

/** The page waits this long after a restore, so its notices can be read, then reloads. */
export const RELOAD_AFTER_RESTORE_MS = 1200

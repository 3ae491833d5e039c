// Records of the start-up and update commands that the application frame reads.

import type { FieldError } from './commandError'

export interface WorkspaceDto {
  id: string
  organization_id: string
  organization_name: string
  device_id: string
  created_at: string
}

export interface BackendError {
  kind: string
  code: string
  message: string
  fields?: FieldError[]
}

export interface AppStatus {
  state: 'ready' | 'needs_setup' | 'error'
  workspace: WorkspaceDto | null
  error: BackendError | null
  database_path: string
  schema_version: number | null
  supported_schema_version: number
  pending_sync_events: number | null
  app_version: string
}

export interface UpdateStatus {
  configured: boolean
  current_version: string
}

export interface UpdateInfo {
  version: string
  date: number | null
  notes: string | null
}

export interface UpdateProgress {
  phase: 'backup' | 'download' | 'install'
  downloaded: number
  total: number | null
}

export interface Employee {
  id: string
  first_name?: string | null
  last_name?: string | null
  role?: string | null
  archived_at?: string | null
}

// The filters of the job list: the status filter decides what is asked of the backend and which
// rows stay on the page; the technician filter works on the loaded rows only.

import type { JobRow, JobStatus } from '../../api/records'
import { matchesEmployeeFilter } from '../../employees'
import { JOB_STATUSES } from '../../labels'

/** "offen" (every job not paid or cancelled), "alle", or one job status. */
export type StatusFilter = 'offen' | 'alle' | JobStatus

export const DEFAULT_STATUS_FILTER: StatusFilter = 'offen'

/** The statuses that "offen" leaves out: a completed or invoiced job still counts as open. */
const CLOSED: readonly JobStatus[] = ['bezahlt', 'storniert']

/** The `status` argument of `list_jobs` for a filter: none for "offen" and "alle". */
export function statusArgument(filter: StatusFilter): JobStatus | null {
  return (JOB_STATUSES as readonly string[]).includes(filter) ? (filter as JobStatus) : null
}

/** The loaded rows that the two filters let through, in the answer's order. */
export function visibleJobs(
  rows: readonly JobRow[],
  status: StatusFilter,
  technician: string | null | undefined,
): JobRow[] {
  return rows.filter(
    (row) =>
      (status !== 'offen' || !CLOSED.includes(row.status)) &&
      matchesEmployeeFilter(row, technician),
  )
}

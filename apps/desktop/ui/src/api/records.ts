// The master records as the record and job commands send them: customers, vehicles and jobs
// in their JSON forms, and the job row with its display names.

import type { JOB_STATUSES } from '../labels'

export type JobStatus = (typeof JOB_STATUSES)[number]

/** The six metadata keys every stored record carries. */
export interface RecordMeta {
  version: number
  created_at: string
  updated_at: string
  created_by: string
  updated_by: string
  archived_at: string | null
}

export type CustomerKind = 'individual' | 'business'

export interface CustomerData {
  kind: CustomerKind
  company_name: string | null
  first_name: string | null
  last_name: string | null
  street: string | null
  postal_code: string | null
  city: string | null
  country_code: string
  email: string | null
  phone: string | null
  vat_id: string | null
  notes: string | null
}

export interface Customer extends CustomerData, RecordMeta {
  id: string
  organization_id: string
}

export interface Vehicle extends RecordMeta {
  id: string
  organization_id: string
  customer_id: string | null
  make: string
  model: string | null
  variant: string | null
  registration_number: string | null
  vin: string | null
  first_registration: string | null
  color: string | null
  mileage_km: number | null
  notes: string | null
}

/** Everything about a job that the user edits, the case details flattened in. */
export interface JobData {
  customer_id: string
  vehicle_id: string | null
  damage_description: string | null
  internal_notes: string | null
  scheduled_start: string | null
  assigned_actor_id: string | null
  assigned_employee_id: string | null
  damage_type: string | null
  insurance_company: string | null
  insurance_policy_number: string | null
  claim_number: string | null
  deductible: number | null
  custom_reference: string | null
  repair_start: string | null
  repair_end: string | null
  repair_location: string | null
}

/** The keys of `JobData`, in the order of its JSON form. */
export const JOB_DATA_KEYS = [
  'customer_id',
  'vehicle_id',
  'damage_description',
  'internal_notes',
  'scheduled_start',
  'assigned_actor_id',
  'assigned_employee_id',
  'damage_type',
  'insurance_company',
  'insurance_policy_number',
  'claim_number',
  'deductible',
  'custom_reference',
  'repair_start',
  'repair_end',
  'repair_location',
] as const satisfies readonly (keyof JobData)[]

export interface Job extends JobData, RecordMeta {
  id: string
  organization_id: string
  job_number: string
  status: JobStatus
  completed_at: string | null
}

/** A job as the job lists send it, with the names the page shows beside it. */
export interface JobRow extends Job {
  customer_name: string
  vehicle_label: string | null
  employee_name: string | null
  allowed_transitions: JobStatus[]
}

/** The answer of `get_customer`. */
export interface CustomerView {
  customer: Customer
  vehicles: Vehicle[]
  jobs: Job[]
}

/** The editable data of a job, taken from a stored job or a job row (absent keys as null). */
export function jobDataOf(job: Partial<JobData>): JobData {
  const data: Record<string, unknown> = {}
  for (const key of JOB_DATA_KEYS) data[key] = job[key] ?? null
  return data as unknown as JobData
}

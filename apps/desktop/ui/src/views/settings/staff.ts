// The employee record as the staff tab reads it, and the role suggestions it offers.

export interface StaffMember {
  id: string
  version: number
  first_name: string | null
  last_name: string
  role: string | null
  email: string | null
  phone: string | null
  notes: string | null
  archived_at: string | null
}

export type StaffFilter = 'active' | 'left' | 'all'

export const ROLE_KEYS = ['technician', 'painter', 'body_builder', 'office', 'apprentice'] as const

/** First and last name joined by a blank. */
export function staffName(employee: StaffMember): string {
  return [employee.first_name, employee.last_name].filter((part) => part).join(' ')
}

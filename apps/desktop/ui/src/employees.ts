// The technician choices: which employees a select offers and how a job list is filtered.

import type { Employee } from './api/types'
import { translate } from './i18n'

/** First and last name joined by a blank, empty parts skipped. */
export function employeeName(employee: Employee): string {
  return [employee.first_name, employee.last_name].filter((part) => part).join(' ')
}

/** The option text of the technician select: name, role in parentheses, "left" marker. */
export function employeeOptionText(employee: Employee): string {
  let text = employeeName(employee)
  if (employee.role) text += ` (${employee.role})`
  if (employee.archived_at) text += ` – ${translate('jobs.employee_left')}`
  return text
}

/** Employees who have not left, plus the chosen one even after leaving, in list order. */
export function selectableEmployees(employees: Employee[], chosen: string | null | undefined) {
  return employees.filter((e) => !e.archived_at || e.id === chosen)
}

/** Whether a job passes the technician filter ("" all, "none" unassigned, else an id). */
export function matchesEmployeeFilter(
  job: { assigned_employee_id?: string | null },
  filter: string | null | undefined,
): boolean {
  if (!filter) return true
  if (filter === 'none') return !job.assigned_employee_id
  return job.assigned_employee_id === filter
}

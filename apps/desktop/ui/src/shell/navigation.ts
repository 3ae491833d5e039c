import type { Component } from 'vue'
import {
  CalendarDays,
  Car,
  ClipboardList,
  FileText,
  House,
  Landmark,
  Settings,
  Users,
} from 'lucide-vue-next'

export interface NavEntry {
  path: string
  key: string
  icon: Component
  /** Active only on exactly this path, not on its sub-paths. */
  exact?: boolean
}

/** The sidebar entries, in order; the label is `nav.<key>`. */
export const NAVIGATION: readonly NavEntry[] = [
  { path: '/', key: 'home', icon: House, exact: true },
  { path: '/kunden', key: 'customers', icon: Users },
  { path: '/fahrzeuge', key: 'vehicles', icon: Car },
  { path: '/auftraege', key: 'jobs', icon: ClipboardList },
  { path: '/rechnungen', key: 'invoices', icon: FileText },
  { path: '/kalender', key: 'calendar', icon: CalendarDays },
  { path: '/buchhaltung', key: 'accounting', icon: Landmark },
  { path: '/einstellungen', key: 'settings', icon: Settings },
]

export function isActive(entry: NavEntry, currentPath: string): boolean {
  if (entry.exact) return currentPath === entry.path
  return currentPath === entry.path || currentPath.startsWith(`${entry.path}/`)
}

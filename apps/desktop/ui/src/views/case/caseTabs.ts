// The tabs of a job's case, shared by the case page and the vehicle page, and the statuses in
// which a job's case can no longer be changed.

import type { Component } from 'vue'
import {
  Calculator,
  Camera,
  FileStack,
  FileText,
  Info,
  Package,
  PaintbrushVertical,
  Wrench,
} from 'lucide-vue-next'
import type { JobStatus } from '../../api/records'

export const CASE_TAB_KEYS = [
  'info',
  'kalkulation',
  'arbeiten',
  'lack',
  'teile',
  'fotos',
  'dokumente',
  'rechnungen',
] as const

export type CaseTab = (typeof CASE_TAB_KEYS)[number]

export interface CaseTabEntry {
  key: CaseTab
  /** Catalogue key of the label. */
  label: string
  icon: Component
}

const ICONS: Record<CaseTab, Component> = {
  info: Info,
  kalkulation: Calculator,
  arbeiten: Wrench,
  lack: PaintbrushVertical,
  teile: Package,
  fotos: Camera,
  dokumente: FileStack,
  rechnungen: FileText,
}

export const caseTabs: readonly CaseTabEntry[] = CASE_TAB_KEYS.map((key) => ({
  key,
  label: `caseview.tab_${key}`,
  icon: ICONS[key],
}))

export function isCaseTab(value: unknown): value is CaseTab {
  return typeof value === 'string' && (CASE_TAB_KEYS as readonly string[]).includes(value)
}

/** The tabs that edit the calculation. */
export const CALCULATION_TABS: readonly CaseTab[] = ['kalkulation', 'arbeiten', 'lack', 'teile']

/** Statuses in which the case is read-only. */
export const FROZEN_STATUSES: readonly JobStatus[] = ['abgerechnet', 'bezahlt', 'storniert']

export function isFrozen(status: JobStatus): boolean {
  return FROZEN_STATUSES.includes(status)
}

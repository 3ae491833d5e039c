// Labels of the enumeration values the backend sends, and the badge tones of the statuses.

import { labelTable, translate } from './i18n'

export type Tone = 'slate' | 'blue' | 'violet' | 'amber' | 'emerald' | 'red'

export const JOB_STATUSES = [
  'anfrage',
  'besichtigung',
  'kalkulation',
  'angebot_erstellt',
  'freigegeben',
  'eingeplant',
  'in_bearbeitung',
  'qualitaetskontrolle',
  'abgeschlossen',
  'abgerechnet',
  'bezahlt',
  'storniert',
] as const

/** The panels in the backend's order. */
export const PANELS = [
  'stossfaenger_vorne',
  'motorhaube',
  'kotfluegel_vl',
  'kotfluegel_vr',
  'a_saeule_l',
  'a_saeule_r',
  'dach',
  'dachholm_l',
  'dachholm_r',
  'tuer_vl',
  'tuer_vr',
  'tuer_hl',
  'tuer_hr',
  'schweller_l',
  'schweller_r',
  'seitenwand_hl',
  'seitenwand_hr',
  'heckklappe',
  'stossfaenger_hinten',
] as const

export const jobStatusLabels = labelTable('labels', JOB_STATUSES, 'job_')
export const paymentStateLabels = labelTable(
  'labels',
  ['open', 'partially_paid', 'paid', 'overpaid', 'cancelled'],
  'payment_',
)
export const paymentMethodLabels = labelTable(
  'labels',
  ['cash', 'bank_transfer', 'card_external', 'other'],
  'method_',
)
export const documentKindLabels = labelTable('labels', ['invoice', 'cancellation'], 'doc_')
export const taxTreatmentLabels = labelTable(
  'labels',
  ['taxable', 'reverse_charge', 'exempt'],
  'tax_',
)
export const panelLabels = labelTable('labels', PANELS, 'panel_')
export const unitLabels = labelTable('labels', ['hours', 'aw10', 'aw12'], 'unit_')
export const unitLongLabels = labelTable('labels', ['hours', 'aw10', 'aw12'], 'unitLong_')
export const sectionLabels = labelTable(
  'labels',
  ['labour', 'paint', 'parts', 'extras'],
  'section_',
)
export const paintKindLabels = labelTable(
  'labels',
  ['new_part', 'repair', 'surface', 'blend', 'spot_repair', 'other'],
  'paint_',
)
export const reminderLevelLabels = labelTable(
  'labels',
  ['reminder', 'first', 'second'],
  'reminder_',
)

export const CASE_DOCUMENT_KINDS = [
  'estimate',
  'repair_order',
  'invoice',
  'cancellation',
  'photo_report',
  'acceptance',
  'handover',
  'reminder',
  'upload',
] as const

const caseDocumentCodes = labelTable('labels', CASE_DOCUMENT_KINDS, 'caseDocCode_')
const caseDocumentNames = labelTable('labels', CASE_DOCUMENT_KINDS, 'caseDoc_')

/** The short code ("KV") and the name of a case-document kind; an unknown kind gives {}. */
export function caseDocumentLabels(kind: string): { code?: string; label?: string } {
  const code = caseDocumentCodes[kind]
  const label = caseDocumentNames[kind]
  return code === undefined ? {} : { code, label }
}

const DAMAGE_TYPES = ['hail', 'parking', 'accident', 'vandalism', 'other'] as const

/** The damage-type suggestions in the current language. */
export function damageTypeLabels(): string[] {
  return DAMAGE_TYPES.map((key) => translate(`labels.damage_${key}`))
}

export interface CustomerName {
  kind?: string | null
  company_name?: string | null
  first_name?: string | null
  last_name?: string | null
}

/** A business customer's company name, else first and last name. */
export function customerDisplayName(customer: CustomerName): string {
  if (customer.kind === 'business') return customer.company_name ?? ''
  return [customer.first_name, customer.last_name].filter((part) => part).join(' ')
}

export const jobStatusTones: Readonly<Record<(typeof JOB_STATUSES)[number], Tone>> = {
  anfrage: 'slate',
  besichtigung: 'slate',
  kalkulation: 'blue',
  angebot_erstellt: 'blue',
  freigegeben: 'blue',
  eingeplant: 'violet',
  in_bearbeitung: 'amber',
  qualitaetskontrolle: 'amber',
  abgeschlossen: 'emerald',
  abgerechnet: 'violet',
  bezahlt: 'emerald',
  storniert: 'red',
}

export const paymentStateTones: Readonly<Record<string, Tone>> = {
  open: 'amber',
  partially_paid: 'blue',
  paid: 'emerald',
  overpaid: 'violet',
  cancelled: 'red',
}

// A job's calculation as the case commands send it, and the edits the calculation tabs make to
// the working copy. New objects are built with their keys in the order the backend writes
// them, so that an unchanged copy has the same JSON text as the loaded one. Nothing here
// computes a money amount of the calculation: every total comes from the backend.

import { decimalToInput, parseDecimal } from '../../format'
import { germanLabels, t } from '../../i18n'
import { PANELS, unitLabels } from '../../labels'
import type { JobRow } from '../../api/records'
import type { Rates } from '../../rates'

export type Panel = (typeof PANELS)[number]
export type LabourUnit = 'hours' | 'aw10' | 'aw12'
export type RateKind = 'general_pdr' | 'labour' | 'paint' | 'extra_work'
export type ItemSection = 'labour' | 'paint' | 'parts' | 'extras'
export type PaintKind = 'new_part' | 'repair' | 'surface' | 'blend' | 'spot_repair' | 'other'

export const LABOUR_UNITS: readonly LabourUnit[] = ['hours', 'aw10', 'aw12']
export const PAINT_KINDS: readonly PaintKind[] = [
  'new_part',
  'repair',
  'surface',
  'blend',
  'spot_repair',
  'other',
]

export type PanelPricing = { kind: 'price'; amount: number } | { kind: 'labour'; units: string }

export interface PanelEntry {
  panel: Panel
  aluminium: boolean
  adhesive: boolean
  dent_count: number | null
  pricing: PanelPricing
  note: string | null
}

export interface EstimateItem {
  section: ItemSection
  code: string | null
  description: string
  panel: Panel | null
  quantity: string
  unit_price: number
  catalog_ref: string | null
  paint_kind?: PaintKind
  rate?: RateKind | null
}

export interface Incidentals {
  cavity_labour_enabled: boolean
  cavity_labour_hours: string
  cavity_material: number
  adhesive_material: number
  rental_days: string | null
  itemize_on_documents: boolean
}

export interface CalculationData {
  labour_unit: LabourUnit
  hourly_rate: number
  aluminium_surcharge_percent: string
  adhesive_surcharge_percent: string
  consumables_percent: string
  apply_consumables: boolean
  panels: PanelEntry[]
  items: EstimateItem[]
  incidentals: Incidentals
  rates?: Rates | null
}

export interface PanelLine {
  panel: Panel
  base: number
  surcharge: number
  total: number
}

export interface CalculationTotals {
  panel_lines: PanelLine[]
  item_totals: number[]
  dent_removal: number
  labour: number
  paint: number
  parts: number
  consumables: number
  cavity_labour: number
  paint_material: number
  rental_car: number
  extras: number
  net_total: number
}

export interface CatalogItem {
  key: string
  code: string | null
  description: string
  unit_price: number
}

export interface CatalogGroup {
  name: string
  section: 'labour' | 'parts'
  panel: Panel | null
  items: CatalogItem[]
}

export interface WorkCatalog {
  groups: CatalogGroup[]
}

/** A settings document as the PDR settings and catalogue commands read it. */
export interface Versioned<T> {
  value: T
  version: number | null
}

// ---- panel entries --------------------------------------------------------------------------

/** The entry a click on a panel adds. */
export function newPanelEntry(panel: Panel): PanelEntry {
  return {
    panel,
    aluminium: false,
    adhesive: false,
    dent_count: null,
    pricing: { kind: 'price', amount: 0 },
    note: null,
  }
}

/**
 * Adds an entry for `panel` unless the calculation has one or is read-only. Returns the panel,
 * which becomes the active one in every case.
 */
export function selectPanel(data: CalculationData, panel: Panel, readonly: boolean): Panel {
  if (!readonly && !data.panels.some((entry) => entry.panel === panel)) {
    data.panels.push(newPanelEntry(panel))
  }
  return panel
}

/** Removes the entry of `panel`; gives the panel that becomes active (the first one left). */
export function removePanel(data: CalculationData, panel: Panel): Panel | null {
  const index = data.panels.findIndex((entry) => entry.panel === panel)
  if (index >= 0) data.panels.splice(index, 1)
  return data.panels[0]?.panel ?? null
}

/** Switches an entry to another pricing kind, starting it at zero; the same kind keeps it. */
export function setPricingKind(entry: PanelEntry, kind: PanelPricing['kind']): void {
  if (entry.pricing.kind === kind) return
  entry.pricing = kind === 'price' ? { kind: 'price', amount: 0 } : { kind: 'labour', units: '0' }
}

/** The details column of the entry table: dents, time, aluminium, adhesive. */
export function panelDetails(entry: PanelEntry, unit: LabourUnit): string {
  const parts: string[] = []
  const count = entry.dent_count
  if (count !== null && count !== 0) {
    parts.push(count === 1 ? t('calc.dents_one') : t('calc.dents_other', { count }))
  }
  if (entry.pricing.kind === 'labour') {
    parts.push(`${decimalToInput(entry.pricing.units)} ${unitLabels[unit]}`)
  }
  if (entry.aluminium) parts.push(t('calc.aluminium'))
  if (entry.adhesive) parts.push(t('calc.adhesive'))
  return parts.join(' · ')
}

// ---- estimate items --------------------------------------------------------------------------

function item(
  section: ItemSection,
  fields: Partial<Pick<EstimateItem, 'code' | 'description' | 'panel' | 'unit_price' | 'catalog_ref'>> = {},
): EstimateItem {
  return {
    section,
    code: fields.code ?? null,
    description: fields.description ?? '',
    panel: fields.panel ?? null,
    quantity: '1',
    unit_price: fields.unit_price ?? 0,
    catalog_ref: fields.catalog_ref ?? null,
  }
}

/** A blank item of a section: a manual work, an empty part or another incidental. */
export function blankItem(section: 'labour' | 'parts' | 'extras'): EstimateItem {
  return item(section)
}

/** The item taken from a catalogue entry of `group`. */
export function catalogueItem(group: CatalogGroup, entry: CatalogItem): EstimateItem {
  return item(group.section, {
    code: entry.code,
    description: entry.description,
    panel: group.panel,
    unit_price: entry.unit_price,
    catalog_ref: entry.key,
  })
}

/** Whether some item of the calculation was taken from the catalogue entry `key`. */
export function hasCatalogueItem(data: CalculationData, key: string): boolean {
  return data.items.some((entry) => entry.catalog_ref === key)
}

/** Removes the item taken from a catalogue entry, or appends it when there is none. */
export function toggleCatalogueItem(
  data: CalculationData,
  group: CatalogGroup,
  entry: CatalogItem,
): void {
  const index = data.items.findIndex((existing) => existing.catalog_ref === entry.key)
  if (index >= 0) data.items.splice(index, 1)
  else data.items.push(catalogueItem(group, entry))
}

/** Adds each chosen catalogue part once: an existing one gets one more, a new one is appended. */
export function addCatalogueParts(
  data: CalculationData,
  groups: CatalogGroup[],
  chosen: ReadonlySet<string>,
): void {
  for (const group of groups) {
    for (const entry of group.items) {
      if (!chosen.has(entry.key)) continue
      const existing = data.items.find(
        (candidate) => candidate.section === 'parts' && candidate.catalog_ref === entry.key,
      )
      if (existing) existing.quantity = addOne(existing.quantity)
      else data.items.push(catalogueItem(group, entry))
    }
  }
}

/** A catalogue item's new values, carried over to the calculation items taken from it. */
export function applyCatalogueEdit(data: CalculationData, entry: CatalogItem): void {
  for (const existing of data.items) {
    if (existing.catalog_ref !== entry.key) continue
    existing.code = entry.code
    existing.description = entry.description
    existing.unit_price = entry.unit_price
  }
}

/** The pricing choice of an item: "fixed" or its rate kind. */
export function pricingChoice(entry: EstimateItem): 'fixed' | RateKind {
  return entry.rate ?? 'fixed'
}

// ---- paint -----------------------------------------------------------------------------------

/** The paint item text on customer documents: always German, the panel after the kind. */
export function paintDescription(kind: PaintKind, panel: Panel | null): string {
  const label = germanLabels[`paint_${kind}`] ?? kind
  return panel ? `${label} ${germanLabels[`panel_${panel}`] ?? panel}` : label
}

/** A paint item for `panel`. */
export function paintItem(panel: Panel, kind: PaintKind): EstimateItem {
  return { ...item('paint', { description: paintDescription(kind, panel), panel }), paint_kind: kind }
}

/**
 * Changes the kind of a paint item. The text is rewritten unless it was written by hand and
 * the new kind is "other".
 */
export function changePaintKind(entry: EstimateItem, kind: PaintKind): void {
  const previous = entry.paint_kind ?? 'other'
  if (kind !== 'other' || entry.description === paintDescription(previous, entry.panel)) {
    entry.description = paintDescription(kind, entry.panel)
  }
  entry.paint_kind = kind
}

export interface PaintGroup {
  panel: Panel | null
  /** Indexes into the calculation's items. */
  indexes: number[]
}

/** The paint items by panel, in panel order; items without a panel come last. */
export function paintGroups(data: CalculationData): PaintGroup[] {
  const groups = new Map<Panel | null, number[]>()
  data.items.forEach((entry, index) => {
    if (entry.section !== 'paint') return
    const list = groups.get(entry.panel) ?? []
    list.push(index)
    groups.set(entry.panel, list)
  })
  const order = (panel: Panel | null) => (panel === null ? PANELS.length : PANELS.indexOf(panel))
  return [...groups.entries()]
    .sort(([a], [b]) => order(a) - order(b))
    .map(([panel, indexes]) => ({ panel, indexes }))
}

// ---- time and rates --------------------------------------------------------------------------

/** Integer division rounding half away from zero, as the backend rounds amounts. */
export function divideRounded(value: number, divisor: number): number {
  const magnitude = Math.floor((Math.abs(value) * 2 + divisor) / (2 * divisor))
  return value < 0 ? -magnitude : magnitude
}

/** The rate per time unit in cents: the hourly rate for hours, a tenth or a twelfth for AW. */
export function ratePerUnit(hourly: number, unit: LabourUnit): number {
  if (unit === 'aw10') return divideRounded(hourly, 10)
  if (unit === 'aw12') return divideRounded(hourly, 12)
  return hourly
}

/** How many work units make an hour in the cavity-labour column: 12 for "aw12", else 10. */
export function awPerHour(unit: LabourUnit): number {
  return unit === 'aw12' ? 12 : 10
}

/** A decimal string as an integer of `scale` fraction digits (rounded half up), or null. */
function scaled(value: string, scale: number): bigint | null {
  const match = /^(\d+)(?:\.(\d+))?$/.exec(value)
  if (!match) return null
  const digits = (match[2] ?? '').padEnd(scale + 1, '0')
  const whole = BigInt(match[1] + digits.slice(0, scale))
  return digits[scale] >= '5' ? whole + 1n : whole
}

function decimalText(value: bigint, scale: number): string {
  const text = value.toString().padStart(scale + 1, '0')
  const whole = text.slice(0, text.length - scale)
  const fraction = text.slice(text.length - scale).replace(/0+$/, '')
  return fraction ? `${whole}.${fraction}` : whole
}

/** Hours shown in work units: hours × count at one decimal ("2.08" × 12 → "25"). */
export function hoursToAw(hours: string, unit: LabourUnit): string {
  const hundredths = scaled(hours, 2)
  if (hundredths === null) return ''
  const tenths = (hundredths * BigInt(awPerHour(unit)) * 10n + 50n) / 100n
  return decimalToInput(decimalText(tenths, 1))
}

/** Work units typed in the cavity-labour column as hours at two decimals; "0" when unreadable. */
export function awToHours(text: string, unit: LabourUnit): string {
  const aw = parseDecimal(text.trim() === '' ? '0' : text, 4)
  const units = aw === null || aw.startsWith('-') ? null : scaled(aw, 4)
  if (units === null) return '0'
  const divisor = BigInt(awPerHour(unit)) * 100n
  const hundredths = (units + divisor / 2n) / divisor
  return parseDecimal(decimalText(hundredths, 2), 2) ?? '0'
}

/** A quantity one higher, as a decimal string. */
export function addOne(quantity: string): string {
  const value = scaled(quantity, 4)
  return value === null ? '1' : decimalText(value + 10000n, 4)
}

// ---- the case record -------------------------------------------------------------------------

export interface Revision {
  version: number
  net_total: number
  saved_at: string
  saved_by: string
}

/** The answer of `get_case`. */
export interface CaseRecord {
  job: JobRow
  calculation_version: number | null
  data: CalculationData
  totals: CalculationTotals
  revisions: Revision[]
  catalog: WorkCatalog
  catalog_version: number | null
  settings_configured: boolean
  photo_count: number
}

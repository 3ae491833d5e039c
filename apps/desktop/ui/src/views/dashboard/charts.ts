// What the start page's charts compute: the axis ticks of an amount scale, the colours and
// labels of categories, month labels, compact amounts and the shares of a split.

import { formatMoney } from '../../format'
import { numberLocale, translate } from '../../i18n'

/** The statistics of a period as the start page reads them; amounts in cents. */
export interface Statistics {
  from: string
  to: string
  total_net: number
  by_customer: { label: string; net: number }[]
  vehicles_by_customer: { label: string; count: number }[]
  by_month: { month: string; net: number }[]
  by_kind: { individual: number; business: number }
  by_damage_type: { label: string; net: number }[]
  damage_by_customer: { damage_types: string[]; rows: { customer: string; values: number[] }[] }
  payment: { paid: number; unpaid: number; unbilled: number }
}

export const BAR_COLOUR = '#2563eb'
export const MUTED_COLOUR = '#94a3b8'
const PALETTE = ['#2a78d6', '#eb6834', '#1baf7a', '#eda100', '#e87ba4']

const OTHER = 'Sonstige'
const UNSPECIFIED = 'Ohne Angabe'

/** The colour of a category at `position`: grey for the catch-all ones and beyond the fifth. */
export function categoryColour(label: string, position: number): string {
  if (label === OTHER || label === UNSPECIFIED) return MUTED_COLOUR
  return PALETTE[position] ?? MUTED_COLOUR
}

/** The shown label of a category: the two catch-all names are translated, data stays as it is. */
export function categoryLabel(label: string): string {
  if (label === OTHER) return translate('dashboard.category_other')
  if (label === UNSPECIFIED) return translate('dashboard.category_unspecified')
  return label
}

const STEP_FACTORS = [1, 2, 2.5, 5, 10]

/**
 * The ticks of an axis from 0 up to at least `maximum`, about `wanted` steps of a round size
 * (1, 2, 2.5 or 5 times a power of ten), each rounded to a whole number.
 */
export function axisTicks(maximum: number, wanted = 4): number[] {
  if (!(maximum > 0)) return [0]
  const raw = maximum / wanted
  const magnitude = 10 ** Math.floor(Math.log10(raw))
  const step = magnitude * (STEP_FACTORS.find((factor) => factor * magnitude >= raw) ?? 10)
  const ticks: number[] = []
  for (let index = 0; index * step <= maximum + step * 0.001; index++) ticks.push(Math.round(index * step))
  const last = ticks[ticks.length - 1]
  if (last < maximum) ticks.push(Math.round(last + step))
  return ticks
}

/** "Mär 2026" for "2026-03", in the number and date locale of the language. */
export function monthLabel(month: string): string {
  const [year, number] = month.split('-').map(Number)
  return new Date(year, number - 1, 1).toLocaleDateString(numberLocale(), { month: 'short', year: 'numeric' })
}

const compact = new Intl.NumberFormat('de-DE', {
  style: 'currency',
  currency: 'EUR',
  notation: 'compact',
  minimumFractionDigits: 0,
  maximumFractionDigits: 1,
})

/** An amount in cents as a short euro text ("1,2 Mio. €"), German whatever the language. */
export function compactAmount(cents: number): string {
  return compact.format(cents / 100)
}

/** One part of a split bar with its share of the total (negative values count as 0). */
export interface SplitPart {
  label: string
  value: number
  text: string
  colour: string
  share: number
  percent: string
}

export function splitParts(parts: { label: string; value: number; text: string; colour: string }[]): SplitPart[] {
  const total = parts.reduce((sum, part) => sum + Math.max(0, part.value), 0)
  return parts.map((part) => {
    const share = total > 0 ? Math.max(0, part.value) / total : 0
    return { ...part, share, percent: `${Math.round(share * 100)} %` }
  })
}

/** Money items of a bar list. */
export function moneyItems(entries: { label: string; net: number }[]) {
  return entries.map((entry) => ({ label: categoryLabel(entry.label), value: entry.net, text: formatMoney(entry.net) }))
}

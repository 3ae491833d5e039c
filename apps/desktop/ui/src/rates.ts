// Rates and time units of the calculation screens.

import { CommandClient } from './api/client'
import { labelTable } from './i18n'

export interface Rates {
  general_pdr: number
  labour: number
  paint: number
  paint_material_percent: string
  extra_work: number
  incidentals: number
  rental_car_per_day: number
}

/** A fresh rate table: every money rate 0 cents, paint material share "0". */
export function defaultRates(): Rates {
  return {
    general_pdr: 0,
    labour: 0,
    paint: 0,
    paint_material_percent: '0',
    extra_work: 0,
    incidentals: 0,
    rental_car_per_day: 0,
  }
}

export const rateLabels = labelTable(
  'calc',
  ['general_pdr', 'labour', 'paint', 'extra_work'],
  'rate_',
)
export const calcUnitLabels = labelTable('calc', ['hours', 'aw10', 'aw12'], 'unit_')

interface StoredPdrSettings {
  value?: { rates?: Partial<Rates> | null } | null
}

/**
 * The rates of a calculation. One without rates gets the default table overlaid with the
 * stored PDR settings' rates (a failed read counts as no settings).
 */
export async function loadRates<C extends { rates?: Partial<Rates> | null }>(
  calculation: C,
): Promise<Partial<Rates>> {
  if (calculation.rates) return calculation.rates
  let stored: Partial<Rates> | null | undefined
  try {
    stored = (await CommandClient.getPdrSettings<StoredPdrSettings>())?.value?.rates
  } catch {
    stored = null
  }
  const rates: Rates = defaultRates()
  for (const [key, value] of Object.entries(stored ?? {})) {
    if (value !== undefined) (rates as unknown as Record<string, unknown>)[key] = value
  }
  calculation.rates = rates
  return rates
}

/** A time value in hours: "aw12" counts twelve units to the hour, "aw10" and others ten. */
export function toHours(value: number, unit: string): number {
  if (unit === 'hours') return value
  return unit === 'aw12' ? value / 12 : value / 10
}

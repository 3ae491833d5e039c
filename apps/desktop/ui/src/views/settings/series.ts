// The first number of a number series, as shown in the live example of the settings.

import type { NumberSeries } from './settingsStores'

/** Prefix, the year and "-" when the series starts anew each year, then 1 padded to the width. */
export function seriesExample(series: NumberSeries, year = new Date().getFullYear()): string {
  const width = Number(series.width)
  const digits = Number.isInteger(width) && width > 0 ? width : 1
  return `${series.prefix}${series.yearly_reset ? `${year}-` : ''}${'1'.padStart(digits, '0')}`
}

// The photos of a case as the photos tab shows them: the record it reads, the panel choices,
// the groups by panel and the message for the files an import refused.

import { CommandError } from '../../api/client'
import { errorMessage } from '../../api/errors'
import { PANELS } from '../../labels'

export interface Photo {
  id: string
  version: number
  panel: string | null
  caption: string | null
  original_name: string
  media_type: string
  size_bytes: number
  created_at: string
  archived_at: string | null
}

export interface ImportResult {
  added: Photo[]
  rejected: { name: string; code: string }[]
}

export const PHOTO_TIPS = ['overview', 'plate_vin', 'mileage', 'panels', 'prior_damage', 'after'] as const

/** The panels of the calculation's dent entries in their order, then the other panels. */
export function panelOptions(calculationPanels: readonly string[]): string[] {
  const first = [...new Set(calculationPanels)]
  return [...first, ...PANELS.filter((panel) => !first.includes(panel))]
}

export interface PhotoGroup {
  panel: string | null
  photos: Photo[]
}

/** The photos by panel: those without panel first, then the panels in panel order. */
export function groupByPanel(photos: readonly Photo[]): PhotoGroup[] {
  const rank = (panel: string | null) => {
    if (panel === null) return -1
    const index = (PANELS as readonly string[]).indexOf(panel)
    return index < 0 ? PANELS.length : index
  }
  const groups = new Map<string | null, Photo[]>()
  for (const photo of photos) {
    const list = groups.get(photo.panel)
    if (list) list.push(photo)
    else groups.set(photo.panel, [photo])
  }
  return [...groups.entries()]
    .map(([panel, list]) => ({ panel, photos: list }))
    .sort((a, b) => rank(a.panel) - rank(b.panel))
}

/** The position one step away from `index` in a list of `count`, wrapping at both ends. */
export function stepIndex(index: number, step: number, count: number): number {
  return count === 0 ? 0 : (index + step + count) % count
}

/** Each refused file's name with the message of its rule code, joined by " · ". */
export function rejectedMessage(rejected: ImportResult['rejected']): string {
  return rejected
    .map(({ name, code }) => `${name}: ${errorMessage(new CommandError('rule', code, ''))}`)
    .join(' · ')
}

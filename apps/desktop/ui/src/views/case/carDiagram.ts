// Where the panels lie on the vehicle sketch: the drawing served with the page and, in its own
// coordinate space, one closed outline per clickable area. The left rear side panel and the
// roof have two outlines each; the panels that the sketch does not show are offered as chips.

import { PANELS } from '../../labels'
import type { Panel } from './calculation'

export interface DiagramRegion {
  panel: Panel
  d: string
}

const regions: readonly DiagramRegion[] = [
  { panel: 'seitenwand_hl', d: 'M 28600 23800 L 34000 23800 L 37800 24000 C 38400 24400 38600 25000 38600 25800 L 38600 27600 L 37800 29000 L 34300 29000 C 34300 27600 33200 26500 31800 26500 C 30400 26500 29300 27600 29300 29000 L 28600 29000 Z' },
  { panel: 'seitenwand_hl', d: 'M 28600 20100 L 30200 19900 C 31600 20000 32800 21000 34000 22400 L 34800 23600 L 28600 23600 Z' },
  { panel: 'tuer_hl', d: 'M 20800 23800 L 28200 23800 L 28200 29000 L 20800 29000 Z' },
  { panel: 'tuer_vl', d: 'M 12800 23800 L 20400 23800 L 20400 29000 L 12300 29000 C 12100 27200 12200 25400 12800 23800 Z' },
  { panel: 'kotfluegel_vl', d: 'M 5400 24500 L 12400 23800 C 11800 25600 11700 27200 11900 29000 L 11300 29000 C 11300 27600 10200 26500 8800 26500 C 7400 26500 6300 27600 6300 29000 L 5200 29000 C 4700 27600 4800 25800 5400 24500 Z' },
  { panel: 'heckklappe', d: 'M 33400 4000 L 37000 3800 C 38200 4000 38600 4800 38600 6000 L 38600 12000 C 38600 13200 38200 14000 37000 14200 L 33400 14000 Z' },
  { panel: 'dachholm_r', d: 'M 17200 3600 L 30000 3600 L 30000 4700 L 17200 4700 Z' },
  { panel: 'schweller_l', d: 'M 11700 29300 L 29100 29300 L 29100 30100 L 11700 30100 Z' },
  { panel: 'dachholm_l', d: 'M 17200 13300 L 30000 13300 L 30000 14400 L 17200 14400 Z' },
  { panel: 'dach', d: 'M 17200 4900 L 22000 4900 L 22000 13100 L 17200 13100 Z' },
  { panel: 'dach', d: 'M 25200 4900 L 30000 4900 L 30000 13100 L 25200 13100 Z' },
  { panel: 'motorhaube', d: 'M 6200 3400 L 13000 3800 L 13000 14200 L 6200 14600 C 4800 14200 4200 13200 4200 11800 L 4200 6200 C 4200 4800 4800 3800 6200 3400 Z' },
]

export const carDiagramGeometry = {
  href: '/car/car_base.svg',
  viewBox: '0 0 42333.32 32279.16',
  width: 42333.32,
  height: 32279.16,
  regions,
}

/** The panels no outline names, in panel order. */
export const hiddenPanels: readonly Panel[] = PANELS.filter(
  (panel) => !carDiagramGeometry.regions.some((region) => region.panel === panel),
)

/** The source path shown when the drawing is missing. */
export const DIAGRAM_SOURCE_PATH = 'public/car/car_base.svg'

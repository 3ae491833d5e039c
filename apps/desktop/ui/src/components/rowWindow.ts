// Which rows of a long table exist in the page: the rows in and near the visible part of the
// scrolling area, with the space of the rows before and after them kept free, so that the
// scroll bar and the position of every row are as if all rows were there.
//
// Row heights are learnt as rows are shown: a row that was measured keeps its height, one
// that never was counts as the average of those measured so far (or a first guess).

/** The height of a one-line table row of the stylesheet, until rows have been measured. */
export const FIRST_ROW_GUESS_PX = 45

/** The heights known of the rows of one list. Index i is row i; 0 means not measured. */
export interface RowHeights {
  known: Float64Array
  /** Sum and number of the known heights, for the estimate of the others. */
  sum: number
  measured: number
  /** The estimate while nothing of this list is measured (the last list's average). */
  guess: number
}

export function newRowHeights(count: number, guess = FIRST_ROW_GUESS_PX): RowHeights {
  return { known: new Float64Array(count), sum: 0, measured: 0, guess }
}

/** The height counted for a row that was not measured. */
export function estimatedHeight(heights: RowHeights): number {
  return heights.measured > 0 ? heights.sum / heights.measured : heights.guess
}

/** Records a measured height; tells whether it differs from what was counted before. */
export function recordHeight(heights: RowHeights, index: number, px: number): boolean {
  if (index < 0 || index >= heights.known.length || !(px > 0)) return false
  const before = heights.known[index]
  if (Math.abs(before - px) < 0.5) return false
  if (before > 0) heights.sum -= before
  else heights.measured += 1
  heights.sum += px
  heights.known[index] = px
  return true
}

/** Rows [start, end) are built; `before` and `after` are the heights of the rows left out. */
export interface RowRange {
  start: number
  end: number
  before: number
  after: number
}

export function sameRange(a: RowRange, b: RowRange): boolean {
  return a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after
}

/**
 * The rows that touch the visible part [top, bottom) of the table body (pixels from the top of
 * its first row), widened by `overscan` rows on each side.
 */
export function rowWindow(heights: RowHeights, top: number, bottom: number, overscan: number): RowRange {
  const count = heights.known.length
  const estimate = estimatedHeight(heights)
  const height = (i: number) => heights.known[i] || estimate
  let first = 0
  let y = 0
  while (first < count && y + height(first) <= top) y += height(first++)
  let last = first
  while (last < count && y < bottom) y += height(last++)
  const start = Math.max(0, first - overscan)
  const end = Math.min(count, Math.max(last, first + 1) + overscan)
  let before = 0
  for (let i = 0; i < start; i++) before += height(i)
  let after = 0
  for (let i = end; i < count; i++) after += height(i)
  return { start, end, before, after }
}

/** The nearest ancestor that scrolls its content vertically, or null for the window itself. */
export function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return at
  }
  return null
}

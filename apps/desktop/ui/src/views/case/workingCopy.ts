// The case view's working copy of a calculation: a deep copy of the loaded data that the tabs
// edit in place, the JSON text it was loaded with (the clean snapshot), and the totals shown
// for it, which follow the copy through the backend's preview once typing pauses.
//
// An item that is still blank because nothing was typed into it yet (a row just added) is not
// a fault to report: the preview asks for it under a placeholder description, so the totals of the
// other rows show without a message until the row is marked blank.

import { computed, onScopeDispose, ref, toRaw, watch } from 'vue'
import { CommandClient } from '../../api/client'
import { errorMessage } from '../../api/errors'
import type { CalculationData, CalculationTotals, EstimateItem } from './calculation'

/** How long after the last edit the totals are asked for. */
export const PREVIEW_DELAY_MS = 200

/** What the preview sends for the description of a blank item that is not reported yet. */
const STAND_IN_DESCRIPTION = '–'

/** `waiting` tells the blank items whose fault is not reported yet (none when absent). */
export function useWorkingCopy(waiting: (item: EstimateItem) => boolean = () => false) {
  const copy = ref<CalculationData | null>(null)
  const totals = ref<CalculationTotals | null>(null)
  // The totals that belong to the clean snapshot: shown again once the copy is back to it.
  let cleanTotals: CalculationTotals | null = null
  const clean = ref('')
  const previewError = ref<string | null>(null)

  const dirty = computed(() => copy.value !== null && JSON.stringify(copy.value) !== clean.value)

  let timer: ReturnType<typeof setTimeout> | undefined
  // A preview answer for a copy that was replaced by a reload in the meantime is dropped.
  let generation = 0

  function cancel(): void {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }

  function previewed(data: CalculationData): CalculationData {
    if (!data.items.some(waiting)) return data
    const items = data.items.map((item) => (waiting(item) ? { ...item, description: STAND_IN_DESCRIPTION } : item))
    return { ...data, items }
  }

  async function preview(): Promise<void> {
    timer = undefined
    const data = copy.value
    if (!data) return
    const asked = generation
    try {
      const answer = await CommandClient.previewCalculation<CalculationTotals>(previewed(data))
      if (asked !== generation) return
      totals.value = answer
      previewError.value = null
    } catch (failure) {
      if (asked === generation) previewError.value = errorMessage(failure)
    }
  }

  function schedule(): void {
    cancel()
    timer = setTimeout(() => void preview(), PREVIEW_DELAY_MS)
  }

  watch(
    copy,
    () => {
      if (dirty.value) return schedule()
      // Back to the clean state: its stored totals hold, and no answer for an earlier state
      // may replace them.
      if (cleanTotals === null || toRaw(totals.value) === cleanTotals) return
      generation++
      totals.value = cleanTotals
      previewError.value = null
    },
    { deep: true },
  )
  // A blank item that becomes marked is reported: the preview asks for it as it is.
  watch(
    () => copy.value?.items.flatMap((item, index) => (waiting(item) ? [index] : [])).join() ?? '',
    () => {
      if (dirty.value) schedule()
    },
  )
  onScopeDispose(cancel)

  /** Starts over from loaded data and its stored totals. */
  function load(data: CalculationData, stored: CalculationTotals): void {
    cancel()
    generation++
    const text = JSON.stringify(data)
    copy.value = JSON.parse(text) as CalculationData
    clean.value = text
    totals.value = stored
    cleanTotals = stored
    previewError.value = null
  }

  /** Takes the copy as it is now as the clean state (after it became a draft). */
  function markClean(): void {
    clean.value = JSON.stringify(copy.value)
    cleanTotals = toRaw(totals.value)
  }

  return { copy, totals, dirty, previewError, load, markClean }
}

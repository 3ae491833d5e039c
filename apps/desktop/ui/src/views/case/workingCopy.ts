// The case view's working copy of a calculation: a deep copy of the loaded data that the tabs
// edit in place, the JSON text it was loaded with (the clean snapshot), and the totals shown
// for it, which follow the copy through the backend's preview once typing pauses.

import { computed, onScopeDispose, ref, watch } from 'vue'
import { CommandClient } from '../../api/client'
import { errorMessage } from '../../api/errors'
import type { CalculationData, CalculationTotals } from './calculation'

/** How long after the last edit the totals are asked for. */
export const PREVIEW_DELAY_MS = 200

export function useWorkingCopy() {
  const copy = ref<CalculationData | null>(null)
  const totals = ref<CalculationTotals | null>(null)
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

  async function preview(): Promise<void> {
    timer = undefined
    const data = copy.value
    if (!data) return
    const asked = generation
    try {
      const answer = await CommandClient.previewCalculation<CalculationTotals>(data)
      if (asked !== generation) return
      totals.value = answer
      previewError.value = null
    } catch (failure) {
      if (asked === generation) previewError.value = errorMessage(failure)
    }
  }

  watch(
    copy,
    () => {
      if (!dirty.value) return
      cancel()
      timer = setTimeout(() => void preview(), PREVIEW_DELAY_MS)
    },
    { deep: true },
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
    previewError.value = null
  }

  /** Takes the copy as it is now as the clean state (after it became a draft). */
  function markClean(): void {
    clean.value = JSON.stringify(copy.value)
  }

  return { copy, totals, dirty, previewError, load, markClean }
}

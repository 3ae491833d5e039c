// How a list view loads its rows: each load takes the place of the one before (whose answer
// is then not shown and whose reading stops), the rows show as they arrive, and a failure
// keeps the rows shown before it, with the error's message. Leaving the view stops a load
// still running.

import { onBeforeUnmount, type Ref, type ShallowRef } from 'vue'
import { errorMessage } from '../../api/errors'

/** Reads the rows, handing those arrived so far to `shown`; stops when `signal` fires. */
export type RowsRequest<T> = (shown: (rows: T[]) => void, signal: AbortSignal) => Promise<T[]>

/** The load function of a list view showing `rows` and `error`; call it during setup. */
export function useListLoading<T>(rows: ShallowRef<T[] | null>, error: Ref<string>) {
  let latest = 0
  let reading = new AbortController()
  onBeforeUnmount(() => {
    latest++
    reading.abort()
  })

  return async function load(request: RowsRequest<T>): Promise<void> {
    const mine = ++latest
    reading.abort()
    reading = new AbortController()
    const before = rows.value
    try {
      const list = await request((arrived) => {
        if (mine === latest) rows.value = arrived
      }, reading.signal)
      if (mine !== latest) return
      rows.value = list
      error.value = ''
    } catch (failure) {
      if (mine !== latest) return
      rows.value = before
      error.value = errorMessage(failure)
    }
  }
}

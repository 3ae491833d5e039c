// Delaying a call until the input has been quiet for a while: every new call restarts the wait,
// so a quick sequence of keystrokes ends in one call.

/** How long list searches wait after the last keystroke. */
export const SEARCH_DELAY_MS = 200

export interface Debounced<A extends unknown[]> {
  (...args: A): void
  /** Drops the pending call, if any. */
  cancel(): void
}

/** `fn`, called `ms` milliseconds after the last call with that call's arguments. */
export function debounce<A extends unknown[]>(fn: (...args: A) => void, ms: number): Debounced<A> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const cancel = (): void => {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }
  const run = (...args: A): void => {
    cancel()
    timer = setTimeout(() => {
      timer = undefined
      fn(...args)
    }, ms)
  }
  return Object.assign(run, { cancel })
}

// Whether the user dismissed the first-steps box, remembered in the browser storage. Storage
// that cannot be read counts as not dismissed; one that cannot be written keeps the box hidden
// for this visit only.

export const STEPS_HIDDEN_KEY = 'kestrulan.dashboard.steps-hidden'

export function stepsHidden(): boolean {
  try {
    return globalThis.localStorage?.getItem(STEPS_HIDDEN_KEY) === '1'
  } catch {
    return false
  }
}

export function hideSteps(): void {
  try {
    globalThis.localStorage?.setItem(STEPS_HIDDEN_KEY, '1')
  } catch {
    // Blocked storage: the box stays hidden until the page is opened again.
  }
}

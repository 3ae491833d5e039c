// A text area that is always as high as its text: it starts at its `rows` and grows with every
// wrapped or typed line, so it never scrolls inside itself. Used as `v-auto-grow` on a
// `<textarea>`; give the element `resize-none` and `overflow-hidden`.

import type { Directive } from 'vue'

const stops = new WeakMap<HTMLTextAreaElement, () => void>()
const fitted = new WeakMap<HTMLTextAreaElement, string>()

/** Sets the height to the text's: its scroll height, which holds the padding, plus the borders. */
export function fitToText(element: HTMLTextAreaElement): void {
  const style = getComputedStyle(element)
  const borders = (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0)
  element.style.height = 'auto'
  element.style.height = `${element.scrollHeight + borders}px`
  fitted.set(element, element.value)
}

/**
 * Fits the element again whenever its width changes, which wraps the text anew. The observer
 * only notes the change: a height set while it reports would be a size change of an observed
 * element within the same report, which the browser reports as a loop error. The height is
 * set in the next frame instead, and the report that follows finds the width unchanged.
 */
function refitOnWidthChange(element: HTMLTextAreaElement): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {}
  let width = element.clientWidth
  let frame = 0
  const observer = new ResizeObserver(() => {
    if (frame !== 0 || element.clientWidth === width) return
    frame = requestAnimationFrame(() => {
      frame = 0
      width = element.clientWidth
      fitToText(element)
    })
  })
  observer.observe(element)
  return () => {
    observer.disconnect()
    cancelAnimationFrame(frame)
  }
}

export const vAutoGrow: Directive<HTMLTextAreaElement> = {
  mounted(element) {
    fitToText(element)
    element.addEventListener('input', () => fitToText(element))
    stops.set(element, refitOnWidthChange(element))
    // Text measured before the page's font has loaded wraps differently once it has.
    void document.fonts?.ready.then(() => fitToText(element))
  },
  // The page updates for many reasons; only a text set from outside needs a new height.
  updated(element) {
    if (fitted.get(element) !== element.value) fitToText(element)
  },
  unmounted(element) {
    stops.get(element)?.()
    stops.delete(element)
    fitted.delete(element)
  },
}

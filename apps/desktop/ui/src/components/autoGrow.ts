// A text area that is always as high as its text: it starts at its `rows` and grows with every
// wrapped or typed line, so it never scrolls inside itself. Used as `v-auto-grow` on a
// `<textarea>`; give the element `resize-none` and `overflow-hidden`.

import type { Directive } from 'vue'

const observers = new WeakMap<HTMLTextAreaElement, ResizeObserver>()
const fitted = new WeakMap<HTMLTextAreaElement, string>()

/** Sets the height to the text's: its scroll height, which holds the padding, plus the borders. */
export function fitToText(element: HTMLTextAreaElement): void {
  const style = getComputedStyle(element)
  const borders = (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0)
  element.style.height = 'auto'
  element.style.height = `${element.scrollHeight + borders}px`
  fitted.set(element, element.value)
}

export const vAutoGrow: Directive<HTMLTextAreaElement> = {
  mounted(element) {
    fitToText(element)
    element.addEventListener('input', () => fitToText(element))
    // A change of width wraps the text anew; a change of height is this code's own.
    let width = element.clientWidth
    if (typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(() => {
        if (element.clientWidth === width) return
        width = element.clientWidth
        fitToText(element)
      })
      observer.observe(element)
      observers.set(element, observer)
    }
    // Text measured before the page's font has loaded wraps differently once it has.
    void document.fonts?.ready.then(() => fitToText(element))
  },
  // The page updates for many reasons; only a text set from outside needs a new height.
  updated(element) {
    if (fitted.get(element) !== element.value) fitToText(element)
  },
  unmounted(element) {
    observers.get(element)?.disconnect()
    observers.delete(element)
    fitted.delete(element)
  },
}

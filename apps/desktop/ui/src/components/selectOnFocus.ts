// A field whose whole text is selected when it takes the focus, so that what is typed replaces
// it: a money field showing "0,00" becomes "85" when 85 is typed, not "850,00". Used as
// `v-select-on-focus` on an `<input>`.
//
// The browser would put the caret where the pointer went down, which in a right-aligned field
// is before the text, so the click that focuses the field keeps the selection instead. So does
// the first click into a field that took the focus otherwise (by Tab, or a dialog focusing it
// on opening): the user clicks into the field that is already waiting for the entry. Any later
// click, and any click after a key was pressed in the field, places the caret as usual.
// Coming back from another window keeps the caret where it was.

import type { Directive } from 'vue'

export const vSelectOnFocus: Directive<HTMLInputElement> = {
  mounted(element) {
    // Set from the focus until the first click or key: that click keeps the selection.
    let firstClick = false
    // Set when the field lost the focus only because the window did.
    let windowLeft = false
    element.addEventListener('focus', () => {
      if (windowLeft) {
        windowLeft = false
        return
      }
      element.select()
      firstClick = true
    })
    element.addEventListener('blur', () => {
      firstClick = false
      windowLeft = document.activeElement === element
    })
    element.addEventListener('keydown', () => {
      firstClick = false
    })
    element.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || element.disabled || element.readOnly) return
      if (document.activeElement !== element) element.focus()
      else if (!firstClick) return
      event.preventDefault()
      element.select()
      firstClick = false
    })
  },
}

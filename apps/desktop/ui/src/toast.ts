// The page-wide list of toast notices, and how high above the window's bottom edge they stand.

import { computed, onBeforeUnmount, onMounted, reactive, shallowReactive, type Ref } from 'vue'

export type ToastTone = 'success' | 'error' | 'info'

export interface Toast {
  id: number
  tone: ToastTone
  text: string
}

/** The toasts shown now, oldest first. */
export const toasts = reactive<Toast[]>([])

let nextId = 1

export const TOAST_MS = 4000
export const ERROR_TOAST_MS = 8000

/** Shows a toast and removes it after 4 s (8 s for errors). Returns its id. */
export function showToast(text: string, tone: ToastTone = 'success'): number {
  const id = nextId++
  toasts.push({ id, tone, text })
  setTimeout(() => dismissToast(id), tone === 'error' ? ERROR_TOAST_MS : TOAST_MS)
  return id
}

/** Removes one toast at once; one that is already gone is left alone. */
export function dismissToast(id: number): void {
  const index = toasts.findIndex((toast) => toast.id === id)
  if (index >= 0) toasts.splice(index, 1)
}

// Bars fixed at the bottom of the window (the case view's totals bar) hold their buttons
// exactly where the toasts stand; while one is shown the stack stands above it.
const bottomBars = reactive(new Map<symbol, number>())

/** How far the toast stack is lifted: the height in px of the highest bottom bar shown now. */
export const toastLift = computed(() => Math.max(0, ...bottomBars.values()))

// A modal dialog lies above the whole page and leaves the rest of it inert. While one is open
// the toasts are shown inside the one opened last, so that they stay above it and can be closed.
const openModals = shallowReactive<HTMLElement[]>([])

/** The modal dialog the toasts are shown in, or null while none is open in the page. */
export const toastLayer = computed(() => openModals.filter((dialog) => dialog.isConnected).at(-1) ?? null)

/** For a modal dialog: it was just shown modally (true) or has closed (false). */
export function modalShown(dialog: HTMLElement, shown: boolean): void {
  const index = openModals.indexOf(dialog)
  if (index >= 0) openModals.splice(index, 1)
  if (shown) openModals.push(dialog)
}

/**
 * Keeps the toasts above the element while the calling component is mounted: a component
 * fixed at the bottom of the window calls this in its setup with a ref to its root element.
 */
export function useBottomBar(element: Ref<HTMLElement | null>): void {
  const owner = Symbol('bottom bar')
  let observer: ResizeObserver | null = null
  const measure = () => {
    if (element.value) bottomBars.set(owner, element.value.offsetHeight)
  }
  onMounted(() => {
    measure()
    if (typeof ResizeObserver !== 'undefined' && element.value) {
      observer = new ResizeObserver(measure)
      observer.observe(element.value)
    }
  })
  onBeforeUnmount(() => {
    observer?.disconnect()
    bottomBars.delete(owner)
  })
}

// The page-wide list of toast notices, and how high above the window's bottom edge they stand.

import { computed, onBeforeUnmount, onMounted, reactive, type Ref } from 'vue'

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

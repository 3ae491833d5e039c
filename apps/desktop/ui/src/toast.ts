// The page-wide list of toast notices.

import { reactive } from 'vue'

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

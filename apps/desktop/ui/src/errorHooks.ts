// The page's last line of defence: errors that no view caught are shown once as a toast and
// written to the backend's diagnostic log.

import type { App } from 'vue'
import { CommandClient } from './api/client'
import { errorMessage } from './api/errors'
import { translate } from './i18n'
import { showToast } from './toast'

const REPEAT_WINDOW_MS = 5000
const LOG_LIMIT = 500

let lastText: string | null = null
let lastTime = 0

function cut(text: string): string {
  const chars = Array.from(text)
  return chars.length > LOG_LIMIT ? chars.slice(0, LOG_LIMIT).join('') : text
}

function textOf(value: unknown): string {
  try {
    return String(value)
  } catch {
    return Object.prototype.toString.call(value)
  }
}

/** The log text of a thrown value: name, message and the first stack line from our sources. */
export function describeError(value: unknown): string {
  if (value instanceof Error) {
    let text = `${value.name}: ${value.message}`
    const line = (value.stack ?? '').split('\n').find((l) => l.includes('/src/'))
    if (line !== undefined) text += ` (${line.trim()})`
    return cut(text)
  }
  return cut(textOf(value))
}

/**
 * Shows an error toast for a value nobody handled and logs it, unless the same user text was
 * reported less than five seconds ago.
 */
export function reportError(value: unknown, now: number = Date.now()): void {
  const text = errorMessage(value)
  if (text === lastText && now - lastTime < REPEAT_WINDOW_MS) return
  lastText = text
  lastTime = now
  showToast(translate('ui.something_went_wrong', { message: text }), 'error')
  try {
    CommandClient.logFrontendError(describeError(value)).catch(() => {})
  } catch {
    // The sink must never throw.
  }
}

/** Forgets the last reported error (tests). */
export function resetReportedError(): void {
  lastText = null
  lastTime = 0
}

/** Feeds the framework's error handler and the window's error events into `reportError`. */
export function installErrorHooks(app: App): void {
  app.config.errorHandler = (error) => reportError(error)
  window.addEventListener('unhandledrejection', (event) => reportError(event.reason))
  window.addEventListener('error', (event) => reportError(event.error ?? event.message))
}

// Background update checks, the state behind the sidebar hint and the update prompt, and the
// installation with its progress.

import { computed, reactive } from 'vue'
import { CommandClient } from './api/client'
import { errorMessage } from './api/errors'
import type { UpdateInfo, UpdateProgress } from './api/types'
import { bridge } from './bridge'
import { translate } from './i18n'

export { formatUnixDate } from './format'

export interface UpdateState {
  configured: boolean
  checked: boolean
  available: UpdateInfo | null
  postponed: string | null
  installing: boolean
  phase: UpdateProgress['phase'] | null
  downloaded: number
  total: number | null
  error: string | null
}

export const updateState = reactive<UpdateState>({
  configured: false,
  checked: false,
  available: null,
  postponed: null,
  installing: false,
  phase: null,
  downloaded: 0,
  total: null,
  error: null,
})

export const FIRST_CHECK_MS = 5000
export const CHECK_EVERY_MS = 21_600_000

let started = false

/** Asks the backend for an update now and remembers the answer. */
export async function checkForUpdateNow(): Promise<UpdateInfo | null> {
  const answer = await CommandClient.checkForUpdate()
  updateState.available = answer ?? null
  updateState.checked = true
  return updateState.available
}

async function scheduledCheck(): Promise<void> {
  if (updateState.installing) return
  try {
    await checkForUpdateNow()
  } catch {
    // Background checks never show an error.
  }
}

/** Starts the background checks once per page life, when an update service is configured. */
export async function startUpdateChecks(): Promise<void> {
  if (started) return
  started = true
  let configured: boolean
  try {
    configured = (await CommandClient.updateStatus()).configured === true
  } catch {
    return
  }
  updateState.configured = configured
  if (!configured) return
  setTimeout(() => {
    void scheduledCheck()
    setInterval(() => void scheduledCheck(), CHECK_EVERY_MS)
  }, FIRST_CHECK_MS)
}

/** The prompt is open for an available update unless the user put off exactly that version. */
export const updatePromptVisible = computed(
  () =>
    updateState.available !== null &&
    (updateState.installing || updateState.postponed !== updateState.available.version),
)

/** Percent of the installation done, or null when it cannot be told. */
export const updateProgressPercent = computed<number | null>(() => {
  if (updateState.phase === 'install') return 100
  if (updateState.total) {
    return Math.min(100, Math.round((updateState.downloaded / updateState.total) * 100))
  }
  return null
})

/** The text of the current installation phase ("" when none). */
export const updatePhaseText = computed(() => {
  switch (updateState.phase) {
    case 'backup':
      return translate('updates.phase_backup')
    case 'download':
      return updateState.total
        ? translate('updates.phase_download_size', {
            size: (updateState.total / 1024 / 1024).toFixed(1),
          })
        : translate('updates.phase_download')
    case 'install':
      return translate('updates.phase_install')
    default:
      return ''
  }
})

/** Puts off the shown version until the page is reloaded (not while installing). */
export function postponeUpdate(): void {
  if (updateState.installing || !updateState.available) return
  updateState.postponed = updateState.available.version
}

/** Installs the available update; the backend restarts the program when it succeeds. */
export async function installUpdateNow(): Promise<void> {
  updateState.installing = true
  updateState.error = null
  updateState.phase = 'backup'
  updateState.downloaded = 0
  updateState.total = null
  const stop = bridge().listen('update-progress', (payload) => {
    const progress = payload as Partial<UpdateProgress> | null
    if (!progress) return
    if (progress.phase !== undefined) updateState.phase = progress.phase
    if (progress.downloaded !== undefined) updateState.downloaded = progress.downloaded
    if (progress.total !== undefined) updateState.total = progress.total
  })
  try {
    await CommandClient.installUpdate()
  } catch (error) {
    updateState.error = errorMessage(error)
    updateState.installing = false
    updateState.phase = null
  } finally {
    stop()
  }
}

/** Puts the module back to its start (tests). */
export function resetUpdates(): void {
  started = false
  Object.assign(updateState, {
    configured: false,
    checked: false,
    available: null,
    postponed: null,
    installing: false,
    phase: null,
    downloaded: 0,
    total: null,
    error: null,
  })
}

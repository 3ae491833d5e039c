// The one way a form sends its data: a busy flag that refuses a second click, the error line
// the field errors and the error kind of the last failure, all cleared when a new attempt
// starts. Any other action on the page takes away the error line only: the field errors stay
// beside the values the user is still to correct.

import { computed, ref } from 'vue'
import { actionStarts, clearedByActions } from './actionBanners'
import { CommandError } from './api/commandError'
import { errorMessage, fieldErrors, type FieldErrorMap } from './api/errors'

export function useSubmit() {
  const busy = ref(false)
  const error = ref('')
  const errors = ref<FieldErrorMap>({})
  /** The kind of the last failure ("conflict", "validation" …); empty without one. */
  const failure = ref('')

  /** Clears the error line and the field errors. */
  function clear(): void {
    error.value = ''
    errors.value = {}
    failure.value = ''
  }
  clearedByActions(() => {
    error.value = ''
    failure.value = ''
  })

  /**
   * Runs `action` unless an earlier one is still running. A failure shows as the error line
   * and the field errors and gives false; success gives true.
   */
  async function submit(action: () => Promise<unknown>): Promise<boolean> {
    if (busy.value) return false
    busy.value = true
    actionStarts()
    clear()
    try {
      await action()
      return true
    } catch (caught) {
      error.value = errorMessage(caught)
      errors.value = fieldErrors(caught)
      failure.value = caught instanceof CommandError ? caught.kind : 'unexpected'
      return false
    } finally {
      busy.value = false
    }
  }

  return { busy, error, errors, failure, clear, submit }
}

/**
 * Whether a form's working copy differs from the state it was last marked clean in (as when
 * the form was filled on opening).
 */
export function useDirty(source: () => unknown) {
  const clean = ref('')
  const dirty = computed(() => JSON.stringify(source()) !== clean.value)
  function markClean(): void {
    clean.value = JSON.stringify(source())
  }
  return { dirty, markClean }
}

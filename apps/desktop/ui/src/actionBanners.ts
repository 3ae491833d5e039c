// The messages in which a page reports what went wrong: a page may show several (the page's
// banner, one per card, a form's error line), and whichever action the user starts next takes
// every one of them away, so an earlier failure never stands beside the outcome of a later
// action. A failure of the new action then shows its own message. Only such messages are
// registered here: a form's field errors stay until that form is sent again, and a page keeps
// the failure of a load in its own state, which no other action takes away.

import { getCurrentInstance, onBeforeUnmount, ref, type Ref } from 'vue'

const shown = new Set<() => void>()

/**
 * Registers `clear` for as long as the calling component lives: it runs whenever an action
 * starts. Outside a component's set-up nothing is registered.
 */
export function clearedByActions(clear: () => void): void {
  if (!getCurrentInstance()) return
  const entry = () => clear()
  shown.add(entry)
  onBeforeUnmount(() => shown.delete(entry))
}

/** A banner text of the calling component, cleared whenever an action starts. */
export function useActionBanner(): Ref<string> {
  const text = ref('')
  clearedByActions(() => (text.value = ''))
  return text
}

/** Clears the messages of every earlier action; each action calls it as it starts. */
export function actionStarts(): void {
  for (const clear of shown) clear()
}

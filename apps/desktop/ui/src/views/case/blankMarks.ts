// Which blank item descriptions the calculation tabs mark red. A row that was just added is
// blank only because nothing has been typed into it yet, so it is marked once its field has
// been typed into or left, and every blank row is marked once a save of the calculation has
// failed. The case view holds this state, so that it survives switching between its tabs.

import { inject, provide, reactive, ref, toRaw, type InjectionKey, type Ref } from 'vue'
import type { EstimateItem } from './calculation'

interface BlankMarks {
  /** Set while the last save of the calculation failed. */
  saveFailed: Ref<boolean>
  /** The items whose description field has been typed into or left. */
  touched: WeakSet<EstimateItem>
}

const KEY: InjectionKey<BlankMarks> = Symbol('blank marks')

function createBlankMarks(): BlankMarks {
  return { saveFailed: ref(false), touched: reactive(new WeakSet<EstimateItem>()) }
}

/** For the case view: provides the state to its tabs and gives the save-failed flag to set. */
export function provideBlankMarks(): Ref<boolean> {
  const marks = createBlankMarks()
  provide(KEY, marks)
  return marks.saveFailed
}

/** For a tab: whether an item's blank description is marked, and how its field reports use. */
export function useBlankMarks() {
  const marks = inject(KEY, null) ?? createBlankMarks()
  return {
    touch: (item: EstimateItem) => void marks.touched.add(toRaw(item)),
    marked: (item: EstimateItem) =>
      item.description.trim() === '' && (marks.saveFailed.value || marks.touched.has(toRaw(item))),
  }
}

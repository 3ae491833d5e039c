// Which blank item descriptions the calculation tabs mark red. A row that was just added is
// blank only because nothing has been typed into it yet, so it is marked once its field has
// been typed into or left, and every blank row is marked once a save of the calculation has
// failed. The case view holds this state, so that it survives switching between its tabs. Paint
// rows are marked whenever blank: one is blank only after its text was cleared.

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

const blank = (item: EstimateItem) => item.description.trim() === ''
const marked = (marks: BlankMarks, item: EstimateItem) =>
  blank(item) && (marks.saveFailed.value || marks.touched.has(toRaw(item)))

/**
 * For the case view: provides the state to its tabs, gives the save-failed flag to set, and
 * tells which items are blank but not marked yet (the preview leaves their fault unreported).
 */
export function provideBlankMarks(): { saveFailed: Ref<boolean>; waiting: (item: EstimateItem) => boolean } {
  const marks = createBlankMarks()
  provide(KEY, marks)
  return {
    saveFailed: marks.saveFailed,
    waiting: (item) => item.section !== 'paint' && blank(item) && !marked(marks, item),
  }
}

/** For a tab: whether an item's blank description is marked, and how its field reports use. */
export function useBlankMarks() {
  const marks = inject(KEY, null) ?? createBlankMarks()
  return {
    touch: (item: EstimateItem) => void marks.touched.add(toRaw(item)),
    marked: (item: EstimateItem) => marked(marks, item),
  }
}

// Renders a translated text that carries elements (a link, an emphasised word) by splitting it
// at its `{name}` placeholders: literal pieces become text nodes, a placeholder with a slot of
// its name becomes that slot's content, one with a value becomes the value as text. Nothing is
// ever parsed as HTML.

import { defineComponent, h, type PropType, type VNodeChild } from 'vue'
import { splitPlaceholders, type Values } from '../i18n'

export default defineComponent({
  name: 'PlaceholderText',
  props: {
    text: { type: String, required: true },
    values: { type: Object as PropType<Values>, default: () => ({}) },
    tag: { type: String, default: 'span' },
  },
  setup(props, { slots }) {
    return () =>
      h(
        props.tag,
        splitPlaceholders(props.text).map((part): VNodeChild => {
          if (part.kind === 'text') return part.text
          const slot = slots[part.name]
          if (slot) return slot()
          if (Object.hasOwn(props.values, part.name)) return String(props.values[part.name])
          return `{${part.name}}`
        }),
      )
  },
})

import { beforeEach, describe, expect, test } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import ConfirmDialog from '../src/components/ConfirmDialog.vue'
import UpdatePrompt from '../src/shell/UpdatePrompt.vue'
import { resetUpdates, updateState } from '../src/updates'

beforeEach(() => {
  resetUpdates()
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '')
  }
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute('open')
  }
})

describe('UpdatePrompt', () => {
  test('shows the offered version, its date and notes, and "Später" puts it off', async () => {
    updateState.available = { version: '0.5.0', date: 1_765_800_000, notes: 'Zeile 1\nZeile 2' }
    const wrapper = mount(UpdatePrompt)
    await nextTick()
    expect(wrapper.text()).toContain('Kestrulan 0.5.0 ist verfügbar')
    expect(wrapper.text()).toContain('Veröffentlicht am ')
    expect(wrapper.text()).toContain('Vor der Installation wird automatisch eine Datensicherung erstellt.')
    expect(wrapper.find('.whitespace-pre-wrap').text()).toBe('Zeile 1\nZeile 2')
    const later = wrapper.findAll('footer button')[0]
    expect(later.text()).toBe('Später')
    await later.trigger('click')
    await nextTick()
    expect(updateState.postponed).toBe('0.5.0')
    expect(wrapper.find('footer').exists()).toBe(false)
  })

  test('while installing both buttons are disabled and Escape does not put the update off', async () => {
    updateState.available = { version: '0.5.0', date: null, notes: null }
    updateState.installing = true
    updateState.phase = 'download'
    const wrapper = mount(UpdatePrompt)
    await nextTick()
    expect(wrapper.text()).not.toContain('Veröffentlicht am')
    expect(wrapper.text()).toContain('Update wird geladen …')
    expect(wrapper.findAll('footer button').map((b) => b.attributes('disabled'))).toEqual(['', ''])
    wrapper.find('dialog').element.dispatchEvent(new Event('cancel', { cancelable: true }))
    expect(updateState.postponed).toBeNull()
    expect(wrapper.find('.animate-pulse').attributes('style')).toContain('width: 15%')
  })
})

test('ConfirmDialog disables only its confirm button while busy', async () => {
  const wrapper = mount(ConfirmDialog, {
    props: { open: true, title: 'Archivieren?', confirmLabel: 'Archivieren', danger: true, busy: true },
    slots: { default: 'Wirklich?' },
  })
  await nextTick()
  const [cancel, confirm] = wrapper.findAll('footer button')
  expect(cancel.text()).toBe('Abbrechen')
  expect(cancel.attributes('disabled')).toBeUndefined()
  expect(confirm.attributes('disabled')).toBeDefined()
  expect(confirm.classes()).toContain('btn-danger')
  await cancel.trigger('click')
  expect(wrapper.emitted('close')).toHaveLength(1)
})

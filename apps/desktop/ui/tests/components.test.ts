import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h, nextTick, ref } from 'vue'
import BaseCheckbox from '../src/components/BaseCheckbox.vue'
import DecimalInput from '../src/components/DecimalInput.vue'
import EmployeeFilter from '../src/components/EmployeeFilter.vue'
import EmployeeSelect from '../src/components/EmployeeSelect.vue'
import Field from '../src/components/Field.vue'
import FormErrors from '../src/components/FormErrors.vue'
import Modal from '../src/components/Modal.vue'
import MoneyInput from '../src/components/MoneyInput.vue'
import PlaceholderText from '../src/components/PlaceholderText'
import SegmentedControl from '../src/components/SegmentedControl.vue'
import ToastHost from '../src/components/ToastHost.vue'
import { matchesEmployeeFilter } from '../src/employees'
import { dismissToast, showToast, toasts } from '../src/toast'
import { installFakeBridge } from './fakeBridge'

// happy-dom's dialog element lacks the modal methods.
beforeEach(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '')
  }
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute('open')
  }
})

async function type(wrapper: ReturnType<typeof mount>, text: string) {
  await wrapper.find('input').setValue(text)
}

describe('MoneyInput', () => {
  function mountMoney(initial: number | null, nullable = false) {
    const value = ref<number | null>(initial)
    const wrapper = mount(MoneyInput, {
      props: { modelValue: value.value, nullable, 'onUpdate:modelValue': (v: number | null | undefined) => (value.value = v ?? null) },
    })
    return { wrapper, value }
  }
  const invalid = (w: ReturnType<typeof mount>) => w.find('input').classes().includes('input-error')

  test.each([
    ['1.234,5', 123450],
    ['1234,56', 123456],
    ['12.5', 1250],
    ['', 0],
  ])('accepts %o as %o cents', async (text, cents) => {
    const { wrapper, value } = mountMoney(99)
    await type(wrapper, text)
    expect(value.value).toBe(cents)
    expect(invalid(wrapper)).toBe(false)
  })

  test.each([['−3,00'], ['12,345'], ['   '], ['1e3']])('marks %o and keeps the value', async (text) => {
    const { wrapper, value } = mountMoney(99)
    await type(wrapper, text)
    expect(value.value).toBe(99)
    expect(invalid(wrapper)).toBe(true)
    expect(wrapper.find('input').attributes('aria-invalid')).toBe('true')
  })

  test('nullable: clearing gives nothing', async () => {
    const { wrapper, value } = mountMoney(500, true)
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe('5,00')
    await type(wrapper, '  ')
    expect(value.value).toBeNull()
    expect(invalid(wrapper)).toBe(false)
  })

  test('an outside change rewrites the text and clears the mark', async () => {
    const { wrapper } = mountMoney(100)
    await type(wrapper, 'abc')
    await wrapper.setProps({ modelValue: 250 })
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe('2,50')
    expect(invalid(wrapper)).toBe(false)
  })

  // Mounted under a parent that keeps the bound value, as a view does.
  test.each([
    ['95', false, '95,00', 9500],
    ['1.234,5', false, '1234,50', 123450],
    ['12.5', false, '12,50', 1250],
    ['0,5', false, '0,50', 50],
    ['', false, '0,00', 0],
    ['', true, '', null],
    ['12,345', false, '12,345', 700],
  ])('once left, %o (nullable: %o) shows %o', async (typed, nullable, shown, cents) => {
    const value = ref<number | null>(700)
    const wrapper = mount(() =>
      h(MoneyInput, { modelValue: value.value, nullable, 'onUpdate:modelValue': (v: number | null | undefined) => (value.value = v ?? null) }),
    )
    const input = wrapper.find('input')
    await input.setValue(typed)
    expect((input.element as HTMLInputElement).value).toBe(typed)
    await input.trigger('blur')
    expect((input.element as HTMLInputElement).value).toBe(shown)
    expect(value.value).toBe(cents)
    expect(invalid(wrapper)).toBe(shown === typed && typed !== '')
  })
})

describe('DecimalInput', () => {
  function mountDecimal(initial: string, scale?: number) {
    const value = ref(initial)
    const wrapper = mount(DecimalInput, {
      props: { modelValue: initial, scale, 'onUpdate:modelValue': (v: string | undefined) => (value.value = v ?? '') },
    })
    return { wrapper, value }
  }

  test('scale 2 rejects 1,234 and takes 0,5 as 0.5', async () => {
    const { wrapper, value } = mountDecimal('1.00', 2)
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe('1,00')
    await type(wrapper, '1,234')
    expect(value.value).toBe('1.00')
    expect(wrapper.find('input').classes()).toContain('input-error')
    await type(wrapper, '0,5')
    expect(value.value).toBe('0.5')
    expect(wrapper.find('input').classes()).not.toContain('input-error')
  })

  test('the default scale takes four digits and a minus sign is refused', async () => {
    const { wrapper, value } = mountDecimal('0')
    await type(wrapper, '1,2345')
    expect(value.value).toBe('1.2345')
    await type(wrapper, '-1')
    expect(value.value).toBe('1.2345')
    await type(wrapper, '')
    expect(value.value).toBe('0')
  })
})

describe('Modal', () => {
  test('Escape asks the parent to close and leaves the dialog open while open stays true', async () => {
    const wrapper = mount(Modal, { props: { open: true, title: 'T' }, slots: { default: 'body' }, attachTo: document.body })
    await nextTick()
    await nextTick()
    const dialog = wrapper.find('dialog')
    const cancel = new Event('cancel', { cancelable: true })
    dialog.element.dispatchEvent(cancel)
    expect(cancel.defaultPrevented).toBe(true)
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(dialog.attributes('open')).toBeDefined()
    expect(wrapper.text()).toContain('body')
    expect(wrapper.find('footer').exists()).toBe(false)
    wrapper.unmount()
  })

  test('the content exists only while open', async () => {
    const wrapper = mount(Modal, { props: { open: false, title: 'T' }, slots: { default: 'body', footer: 'foot' } })
    expect(wrapper.text()).not.toContain('body')
    await wrapper.setProps({ open: true })
    await nextTick()
    expect(wrapper.text()).toContain('body')
    expect(wrapper.find('footer').text()).toBe('foot')
  })
})

test('SegmentedControl ignores a click on a disabled option', async () => {
  const value = ref('a')
  const wrapper = mount(SegmentedControl, {
    props: {
      modelValue: value.value,
      'onUpdate:modelValue': (v: string | number) => (value.value = String(v)),
      options: [
        { value: 'a', label: 'A' },
        { value: 'b', label: 'B', disabled: true },
        { value: 'c', label: 'C', badge: 3 },
      ],
    },
  })
  const buttons = wrapper.findAll('button')
  expect(buttons[0].attributes('aria-selected')).toBe('true')
  await buttons[1].trigger('click')
  expect(value.value).toBe('a')
  await buttons[2].trigger('click')
  expect(value.value).toBe('c')
  expect(buttons[2].text()).toBe('C 3')
})

describe('BaseCheckbox', () => {
  test('list mode appends and removes its member', async () => {
    const list = ref<unknown[]>(['x'])
    const wrapper = mount(BaseCheckbox, {
      props: { modelValue: list.value, value: 'y', 'onUpdate:modelValue': (v: unknown) => (list.value = v as unknown[]) },
      slots: { default: 'Y' },
    })
    await wrapper.find('input').setValue(true)
    expect(list.value).toEqual(['x', 'y'])
    await wrapper.setProps({ modelValue: list.value })
    await wrapper.find('input').setValue(false)
    expect(list.value).toEqual(['x'])
  })

  test('a fixed checked state writes nothing back', async () => {
    const onUpdate = vi.fn()
    const wrapper = mount(BaseCheckbox, { props: { modelValue: false, checked: true, 'onUpdate:modelValue': onUpdate } })
    expect((wrapper.find('input').element as HTMLInputElement).checked).toBe(true)
    await wrapper.find('input').setValue(false)
    expect(onUpdate).not.toHaveBeenCalled()
  })

  test('boolean mode without a fixed state follows the bound value', async () => {
    const onUpdate = vi.fn()
    const wrapper = mount(BaseCheckbox, { props: { modelValue: false, 'onUpdate:modelValue': onUpdate } })
    expect((wrapper.find('input').element as HTMLInputElement).checked).toBe(false)
    await wrapper.find('input').setValue(true)
    expect(onUpdate).toHaveBeenCalledWith(true)
  })
})

describe('error display', () => {
  test('FormErrors lists each field with its label, or the path when there is none', () => {
    const wrapper = mount(FormErrors, {
      props: { fields: { organization_name: 'Pflichtfeld', 'x.y': 'Zu lang', device_name: 'Pflichtfeld' }, labels: { device_name: 'Gerät' } },
    })
    expect(wrapper.attributes('role')).toBe('alert')
    expect(wrapper.text()).toContain('Nicht gespeichert – bitte prüfen:')
    expect(wrapper.findAll('li').map((li) => li.text())).toEqual([
      'Name des Betriebs: Pflichtfeld',
      'x.y: Zu lang',
      'Gerät: Pflichtfeld',
    ])
    expect(mount(FormErrors, { props: { fields: {} } }).html()).not.toContain('alert')
  })

  test('Field shows the error instead of the hint', () => {
    const both = mount(Field, { props: { label: 'L', error: 'E', hint: 'H', required: true } })
    expect(both.find('.field-error').text()).toBe('E')
    expect(both.text()).not.toContain('H')
    expect(both.text()).toContain('L *')
    const hint = mount(Field, { props: { label: 'L', hint: 'H' } })
    expect(hint.text()).toContain('H')
  })
})

describe('PlaceholderText', () => {
  test('renders slots and values as elements and text, never as HTML', () => {
    const wrapper = mount(PlaceholderText, {
      props: { text: '<b>{count}</b> siehe {link} und {missing}', values: { count: '<i>3</i>' } },
      slots: { link: () => h('a', { href: '#/einstellungen' }, 'Einstellungen') },
    })
    expect(wrapper.find('a').text()).toBe('Einstellungen')
    expect(wrapper.find('b').exists()).toBe(false)
    expect(wrapper.find('i').exists()).toBe(false)
    expect(wrapper.text()).toBe('<b><i>3</i></b> siehe Einstellungen und {missing}')
  })
})

describe('toasts', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    toasts.splice(0)
  })
  afterEach(() => vi.useRealTimers())

  test('success toasts last four seconds, error toasts eight', () => {
    showToast('ok')
    vi.advanceTimersByTime(500)
    showToast('bad 1', 'error')
    vi.advanceTimersByTime(1000)
    showToast('bad 2', 'error')
    vi.advanceTimersByTime(2500)
    expect(toasts.map((t) => t.text)).toEqual(['bad 1', 'bad 2'])
    vi.advanceTimersByTime(4500)
    expect(toasts.map((t) => t.text)).toEqual(['bad 2'])
    vi.advanceTimersByTime(1000)
    expect(toasts).toHaveLength(0)
  })

  test('ids count up, dismissing removes one and a second dismissal does nothing', async () => {
    const a = showToast('a', 'info')
    const b = showToast('b')
    expect(b).toBe(a + 1)
    const wrapper = mount(ToastHost)
    expect(wrapper.findAll('[data-tone]').map((n) => n.attributes('data-tone'))).toEqual(['info', 'success'])
    await wrapper.findAll('button')[0].trigger('click')
    expect(toasts.map((t) => t.text)).toEqual(['b'])
    dismissToast(a)
    expect(toasts.map((t) => t.text)).toEqual(['b'])
  })
})

describe('technician choice', () => {
  const employees = [
    { id: 'e1', first_name: 'Anna', last_name: 'Berg', role: 'Techniker', archived_at: null },
    { id: 'e2', first_name: 'Ben', last_name: '', role: null, archived_at: '2024-01-01T00:00:00.000Z' },
    { id: 'e3', first_name: 'Cem', last_name: 'Dal', role: null, archived_at: '2024-01-01T00:00:00.000Z' },
  ]

  test('EmployeeSelect offers the active employees and the chosen one who has left', async () => {
    const fake = installFakeBridge({ list_employees: () => employees })
    const wrapper = mount(EmployeeSelect, { props: { modelValue: 'e2' } })
    await flushPromises()
    expect(fake.calls[0].args).toEqual({ search: '', includeArchived: true })
    expect(wrapper.findAll('option').map((o) => o.text())).toEqual([
      '– nicht zugewiesen –',
      'Anna Berg (Techniker)',
      'Ben – ausgeschieden',
    ])
  })

  test('EmployeeSelect with a failed list offers only the empty choice', async () => {
    installFakeBridge({ list_employees: () => Promise.reject('Command list_employees not found') })
    const wrapper = mount(EmployeeSelect, { props: { modelValue: 'e2' } })
    await flushPromises()
    expect(wrapper.findAll('option').map((o) => o.text())).toEqual(['– nicht zugewiesen –'])
  })

  test('EmployeeFilter offers everyone and is hidden while the list is empty', async () => {
    installFakeBridge({ list_employees: () => employees })
    const wrapper = mount(EmployeeFilter, { props: { modelValue: '' } })
    await flushPromises()
    expect(wrapper.findAll('option').map((o) => o.text())).toEqual([
      'Alle Techniker',
      'Nicht zugewiesen',
      'Anna Berg',
      'Ben (ausgeschieden)',
      'Cem Dal (ausgeschieden)',
    ])
    installFakeBridge({ list_employees: () => [] })
    const empty = mount(EmployeeFilter, { props: { modelValue: '' } })
    await flushPromises()
    expect(empty.find('select').exists()).toBe(false)
  })

  test.each([
    ['', { assigned_employee_id: 'e1' }, true],
    ['none', { assigned_employee_id: null }, true],
    ['none', {}, true],
    ['none', { assigned_employee_id: 'e1' }, false],
    ['e1', { assigned_employee_id: 'e1' }, true],
    ['e1', { assigned_employee_id: 'e2' }, false],
  ])('filter %o matches %o: %o', (filter, job, result) => {
    expect(matchesEmployeeFilter(job, filter)).toBe(result)
  })
})


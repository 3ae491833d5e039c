import { afterEach, beforeEach, describe, expect, test } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import BackupSettings from '../src/views/settings/BackupSettings.vue'
import UpdateSection from '../src/views/settings/UpdateSection.vue'
import { toasts } from '../src/toast'
import { resetUpdates, updateState } from '../src/updates'
import { installFakeBridge } from './fakeBridge'

beforeEach(() => {
  resetUpdates()
  toasts.splice(0)
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '')
  }
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute('open')
  }
})
afterEach(() => resetUpdates())

describe('UpdateSection', () => {
  async function mountSection(configured: boolean, found: unknown = null) {
    const fake = installFakeBridge({
      update_status: () => ({ configured, current_version: '0.4.0' }),
      check_for_update: () => found,
    })
    const wrapper = mount(UpdateSection)
    await flushPromises()
    return { fake, wrapper }
  }
  const buttons = (wrapper: ReturnType<typeof mount>) => wrapper.findAll('button').map((b) => b.text())

  test('without an update service it names the version only', async () => {
    const { wrapper } = await mountSection(false)
    expect(wrapper.text()).toContain('In dieser Version sind keine automatischen Updates eingerichtet (Version 0.4.0).')
    expect(buttons(wrapper)).toEqual([])
  })

  test('configured and not checked yet: the check button and the signature note only', async () => {
    const { wrapper } = await mountSection(true)
    expect(updateState.configured).toBe(true)
    expect(buttons(wrapper)).toEqual(['Nach Updates suchen'])
    expect(wrapper.text()).not.toContain('auf dem neuesten Stand')
    expect(wrapper.text()).toContain('Updates werden nur installiert, wenn ihre digitale Signatur gültig ist.')
  })

  test('a check that finds nothing says so in the section and in a toast', async () => {
    const { wrapper } = await mountSection(true)
    await wrapper.find('button').trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('Kestrulan 0.4.0 ist auf dem neuesten Stand.')
    expect(toasts.map((toast) => [toast.tone, toast.text])).toEqual([['info', 'Kestrulan ist auf dem neuesten Stand']])
  })

  test('a found update shows its date and notes, and "Update installieren" brings the prompt back', async () => {
    const { wrapper } = await mountSection(true, { version: '0.5.0', date: 1_765_800_000, notes: 'Neu:\nKalender' })
    updateState.postponed = null
    await wrapper.find('button').trigger('click')
    await flushPromises()
    const box = wrapper.find('[data-block="update-available"]')
    expect(box.text()).toMatch(/^Version 0\.5\.0 ist verfügbar \(veröffentlicht am \d\d\.\d\d\.\d{4}\)\./)
    expect(box.find('.whitespace-pre-wrap').text()).toBe('Neu:\nKalender')
    updateState.postponed = '0.5.0'
    await wrapper.findAll('button')[1].trigger('click')
    expect(updateState.postponed).toBeNull()
  })

  test('a failed check goes to the section banner', async () => {
    const { fake, wrapper } = await mountSection(true)
    fake.handlers.check_for_update = () => {
      throw { kind: 'update', code: 'update_server_unreachable', message: 'timeout', fields: [] }
    }
    await wrapper.find('button').trigger('click')
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toBe('Der Update-Server ist nicht erreichbar. Bitte Internetverbindung prüfen.')
  })
})

describe('BackupSettings restore dialog', () => {
  test('lists the chosen backup with 0 for a table it does not count, and "Abbrechen" tells the backend', async () => {
    const fake = installFakeBridge({
      choose_backup_for_restore: () => ({
        directory: '/media/usb/kestrulan-sicherung',
        manifest: { created_at: '2026-03-02T09:30:00Z', organization_name: 'Muster', record_counts: { customer: 3, job: 2 } },
      }),
      cancel_restore: () => null,
    })
    const wrapper = mount(BackupSettings, { attachTo: document.body })
    await wrapper.findAll('button').find((b) => b.text() === 'Sicherung auswählen …')!.trigger('click')
    await flushPromises()
    const facts = [...document.querySelectorAll('[data-block="backup-facts"] dt')].map((dt) => [
      dt.textContent,
      dt.nextElementSibling?.textContent,
    ])
    expect(facts.slice(1)).toEqual([
      ['Betrieb', 'Muster'],
      ['Kunden', '3'],
      ['Fahrzeuge', '0'],
      ['Aufträge', '2'],
      ['Belege', '0'],
      ['Zahlungen', '0'],
      ['Exporte', '0'],
      ['Fotos', '0'],
    ])
    const cancel = [...document.querySelectorAll('footer button')].find((b) => b.textContent === 'Abbrechen') as HTMLButtonElement
    cancel.click()
    await flushPromises()
    expect(fake.names()).toEqual(['choose_backup_for_restore', 'cancel_restore'])
    expect(document.querySelector('[data-block="backup-facts"]')).toBeNull()
    wrapper.unmount()
  })
})

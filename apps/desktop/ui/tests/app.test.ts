import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createWebHashHistory } from 'vue-router'
import App from '../src/App.vue'
import { makeRouter } from '../src/router'
import { toasts } from '../src/toast'
import {
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  installUpdateNow,
  postponeUpdate,
  resetUpdates,
  startUpdateChecks,
  updatePhaseText,
  updateProgressPercent,
  updatePromptVisible,
  updateState,
} from '../src/updates'
import { backendError, installFakeBridge, type FakeBridge } from './fakeBridge'
import { preloadViews } from './records'

// The routed views load lazily; loading them once up front keeps the view tests' time for them.
beforeAll(preloadViews, 60_000)

const workspace = {
  id: 'w',
  organization_id: 'o',
  organization_name: 'Muster Dellentechnik',
  device_id: 'd',
  created_at: '2024-01-01T00:00:00.000Z',
}

function status(state: string, extra: Record<string, unknown> = {}) {
  return {
    state,
    workspace: state === 'ready' ? workspace : null,
    error: null,
    database_path: '/home/u/.config/de.kestrulan.desktop/kestrulan.db',
    schema_version: 9,
    supported_schema_version: 9,
    pending_sync_events: 0,
    app_version: '0.4.0',
    ...extra,
  }
}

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

async function mountApp(path = '/') {
  const router = makeRouter(createMemoryHistory())
  await router.push(path)
  const wrapper = mount(App, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

describe('App', () => {
  let fake: FakeBridge
  afterEach(() => document.body.replaceChildren())

  test('first run: the set-up form creates the workspace and the shell shows its name', async () => {
    let ready = false
    fake = installFakeBridge({
      app_status: () => status(ready ? 'ready' : 'needs_setup'),
      initialize_workspace: () => {
        ready = true
        return workspace
      },
      update_status: () => ({ configured: false, current_version: '0.4.0' }),
    })
    const { wrapper } = await mountApp()
    expect(wrapper.text()).toContain('Willkommen bei Kestrulan')
    const device = wrapper.find<HTMLInputElement>('input[name="device_name"]')
    expect(device.element.value).toBe('Werkstatt-PC')
    expect(document.activeElement).toBe(wrapper.find('input[name="organization_name"]').element)
    await wrapper.find('input[name="organization_name"]').setValue(' Muster Dellentechnik ')
    await wrapper.find('input[name="owner_display_name"]').setValue('Max')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(fake.calls.find((c) => c.command === 'initialize_workspace')?.args).toEqual({
      input: { organization_name: ' Muster Dellentechnik ', owner_display_name: 'Max', device_name: 'Werkstatt-PC' },
    })
    expect(wrapper.find('nav').attributes('aria-label')).toBe('Hauptnavigation')
    expect(wrapper.text()).toContain('Muster Dellentechnik')
    expect(wrapper.text()).toContain('Lokal gespeichert · keine Cloud-Synchronisierung')
    expect(wrapper.findAll('nav a').map((a) => a.text())).toEqual([
      'Startseite', 'Kunden', 'Fahrzeuge', 'Aufträge', 'Rechnungen', 'Kalender', 'Buchhaltung', 'Einstellungen',
    ])
  })

  test('set-up errors mark the fields; editing one removes only its error', async () => {
    fake = installFakeBridge({
      app_status: () => status('needs_setup'),
      initialize_workspace: () =>
        Promise.reject(
          backendError('validation', 'validation_failed', 'organization_name: required, device_name: required, owner_display_name: required', [
            { field: 'organization_name', code: 'required' },
            { field: 'device_name', code: 'required' },
            { field: 'owner_display_name', code: 'required' },
          ]),
        ),
    })
    const { wrapper } = await mountApp()
    await wrapper.find('input[name="device_name"]').setValue('')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(fake.calls.at(-1)?.args).toEqual({ input: { organization_name: '', owner_display_name: '', device_name: '' } })
    expect(wrapper.find('[role="alert"]').text()).toBe('Bitte die markierten Felder prüfen.')
    expect(wrapper.findAll('.field-error').map((e) => e.text())).toEqual(['Pflichtfeld', 'Pflichtfeld', 'Pflichtfeld'])
    expect(wrapper.findAll('li')).toHaveLength(3)
    await wrapper.find('input[name="owner_display_name"]').setValue('Max')
    expect(wrapper.findAll('.field-error')).toHaveLength(2)
    expect(wrapper.findAll('li').map((li) => li.text())).toEqual(['Name des Betriebs: Pflichtfeld', 'Name dieses Computers: Pflichtfeld'])
    expect(wrapper.text()).toContain('Bitte die markierten Felder prüfen.')
    await wrapper.find('input[name="organization_name"]').setValue('A')
    await wrapper.find('input[name="device_name"]').setValue('B')
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
  })

  test('an interrupted restore offers to finish it; a failure shows on the card; retry reaches the application', async () => {
    let healthy = false
    fake = installFakeBridge({
      app_status: () =>
        healthy
          ? status('ready')
          : status('error', { error: backendError('backup', 'backup_failed', 'the restore was interrupted; run recovery'), schema_version: null }),
      recover_restore: () => Promise.reject(backendError('backup', 'backup_failed', 'journal unreadable')),
      update_status: () => ({ configured: false, current_version: '0.4.0' }),
    })
    const { wrapper } = await mountApp()
    expect(wrapper.text()).toContain('Kestrulan kann die Datenbank nicht öffnen')
    expect(wrapper.text()).toContain('Eine Wiederherstellung wurde unterbrochen.')
    expect(wrapper.text()).toContain('Datenbank: /home/u/.config/de.kestrulan.desktop/kestrulan.db')
    const buttons = wrapper.findAll('button')
    expect(buttons.map((b) => b.text())).toEqual(['Wiederherstellung abschließen', 'Erneut versuchen'])
    await buttons[0].trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('Datensicherung: journal unreadable')
    healthy = true
    await wrapper.findAll('button')[1].trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('Muster Dellentechnik')
    expect(wrapper.text()).not.toContain('Kestrulan kann die Datenbank nicht öffnen')
  })

  test.each([
    {
      code: 'database_in_use',
      message: 'the database is already open in another Kestrulan window',
      shown: 'Kestrulan ist bereits geöffnet. Bitte das vorhandene Fenster verwenden.',
    },
    { code: 'corrupt_database', message: 'file is not a database', shown: 'file is not a database' },
    { code: 'lock_failed', message: 'Permission denied', shown: 'Permission denied' },
  ])('the status error $code shows $shown and no restore button', async ({ code, message, shown }) => {
    installFakeBridge({ app_status: () => status('error', { error: backendError('database', code, message) }) })
    const { wrapper } = await mountApp()
    expect(wrapper.find('[role="alert"] h1').text()).toBe('Kestrulan kann die Datenbank nicht öffnen')
    expect(wrapper.find('[role="alert"] p').text()).toBe(shown)
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['Erneut versuchen'])
  })

  test('a failed status call shows its error message and no path', async () => {
    installFakeBridge({ app_status: () => Promise.reject('Command app_status not found') })
    const { wrapper } = await mountApp()
    expect(wrapper.text()).toContain('Technischer Fehler: Command app_status not found')
    expect(wrapper.text()).toContain('Datenbank:')
  })

  test('the view is made anew when the path changes but not when only the query does', async () => {
    installFakeBridge({ app_status: () => status('ready'), update_status: () => ({ configured: false }) })
    const { wrapper, router } = await mountApp('/einstellungen')
    const before = wrapper.find('h1').element
    expect(wrapper.find('h1').text()).toBe('Einstellungen')
    await router.push('/einstellungen?tab=info')
    await flushPromises()
    expect(wrapper.find('h1').element).toBe(before)
    await router.push('/kunden')
    await flushPromises()
    expect(wrapper.find('h1').text()).toBe('Kunden')
    expect(wrapper.find('a[aria-current="page"]').text()).toBe('Kunden')
    await router.push('/kunden/123')
    await flushPromises()
    expect(wrapper.find('a[aria-current="page"]').text()).toBe('Kunden')
  })
})

describe('routes', () => {
  test.each([
    ['/irgendwo/anders', '/', undefined],
    ['/fahrzeuge/neu', '/fahrzeuge/neu', undefined],
    ['/fahrzeuge/abc', '/fahrzeuge/abc', 'abc'],
    ['/rechnungen/entwurf/d1', '/rechnungen/entwurf/d1', 'd1'],
    ['/rechnungen/beleg/b1', '/rechnungen/beleg/b1', 'b1'],
  ])('%s resolves to %s', async (path, resolved, id) => {
    const router = makeRouter(createWebHashHistory())
    await router.push(path)
    expect(router.currentRoute.value.path).toBe(resolved)
    expect(router.currentRoute.value.params.id).toBe(id)
    expect(window.location.hash).toBe(`#${resolved}`)
  })

  test('new-vehicle and vehicle pages share one view; only the second gets an id', () => {
    const router = makeRouter(createMemoryHistory())
    const neu = router.resolve('/fahrzeuge/neu').matched[0]
    const one = router.resolve('/fahrzeuge/x').matched[0]
    expect(neu.components?.default).toBe(one.components?.default)
    expect(neu.props.default).toBe(false)
    expect(one.props.default).toBe(true)
  })
})

describe('updates', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  test('with no update service configured no check is ever sent', async () => {
    const fake = installFakeBridge({ update_status: () => ({ configured: false, current_version: '0.4.0' }), check_for_update: () => null })
    await startUpdateChecks()
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2)
    expect(fake.names()).toEqual(['update_status'])
  })

  test('checks run after five seconds and then every six hours, once per page life', async () => {
    const fake = installFakeBridge({ update_status: () => ({ configured: true, current_version: '0.4.0' }), check_for_update: () => null })
    await startUpdateChecks()
    await startUpdateChecks()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1)
    expect(fake.names()).toEqual(['update_status'])
    await vi.advanceTimersByTimeAsync(1)
    expect(fake.names()).toEqual(['update_status', 'check_for_update'])
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS)
    expect(fake.names().filter((n) => n === 'check_for_update')).toHaveLength(2)
    expect(updateState.checked).toBe(true)
  })

  test('a missing check command is ignored quietly', async () => {
    installFakeBridge({ update_status: () => ({ configured: true, current_version: '0.4.0' }) })
    await startUpdateChecks()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(updateState.available).toBeNull()
    expect(toasts).toHaveLength(0)
  })

  test('putting off 0.5.0 keeps the prompt closed; 0.5.1 opens it again', async () => {
    let offered = '0.5.0'
    installFakeBridge({
      update_status: () => ({ configured: true, current_version: '0.4.0' }),
      check_for_update: () => ({ version: offered, date: 1_700_000_000, notes: 'Neu' }),
    })
    await startUpdateChecks()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS)
    expect(updatePromptVisible.value).toBe(true)
    postponeUpdate()
    expect(updatePromptVisible.value).toBe(false)
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS)
    expect(updatePromptVisible.value).toBe(false)
    offered = '0.5.1'
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS)
    expect(updatePromptVisible.value).toBe(true)
  })

  test('installing follows the progress events and ends the subscription; a failure is shown', async () => {
    let finish: (value: unknown) => void = () => {}
    const fake = installFakeBridge({
      install_update: () => new Promise((_resolve, reject) => (finish = reject)),
    })
    updateState.available = { version: '0.5.0', date: null, notes: null }
    const running = installUpdateNow()
    expect(updateState.phase).toBe('backup')
    expect(updatePhaseText.value).toBe('Datensicherung wird erstellt …')
    expect(fake.listeners('update-progress')).toBe(1)
    fake.emit('update-progress', { phase: 'download', downloaded: 0, total: null })
    expect(updatePhaseText.value).toBe('Update wird geladen …')
    expect(updateProgressPercent.value).toBeNull()
    fake.emit('update-progress', { phase: 'download', downloaded: 26_214_400, total: 52_428_800 })
    expect(updatePhaseText.value).toBe('Update wird geladen (50.0 MB) …')
    expect(updateProgressPercent.value).toBe(50)
    fake.emit('update-progress', { phase: 'download', downloaded: 1, total: 0 })
    expect(updatePhaseText.value).toBe('Update wird geladen …')
    expect(updateProgressPercent.value).toBeNull()
    fake.emit('update-progress', { phase: 'install', downloaded: 5, total: 5 })
    expect(updateProgressPercent.value).toBe(100)
    postponeUpdate()
    expect(updatePromptVisible.value).toBe(true)
    finish(backendError('update', 'update_failed', 'signature invalid'))
    await running
    expect(fake.listeners('update-progress')).toBe(0)
    expect(updateState.installing).toBe(false)
    expect(updateState.phase).toBeNull()
    expect(updateState.error).toBe('Update fehlgeschlagen (signature invalid).')
    expect(updatePromptVisible.value).toBe(true)
  })
})

import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { RouterView } from 'vue-router'
import type { JobStatus } from '../src/api/records'
import { toasts } from '../src/toast'
import CaseView from '../src/views/CaseView.vue'
import type { CaseRecord } from '../src/views/case/calculation'
import { backendError, installFakeBridge, type FakeBridge } from './fakeBridge'
import { arrivedAt, calculation, jobRow, mountView, preloadViews, totals } from './records'

beforeAll(preloadViews, 60_000)
beforeEach(() => toasts.splice(0))
// A view left mounted would keep previewing into the next test's backend.
enableAutoUnmount(afterEach)
afterEach(() => document.body.replaceChildren())

function caseRecord(status: JobStatus = 'anfrage', over: Partial<CaseRecord> = {}): CaseRecord {
  return {
    job: jobRow({ id: 'j-1', status, damage_type: 'Hagel', allowed_transitions: [] }),
    calculation_version: null,
    data: calculation(),
    totals: totals(0),
    revisions: [],
    catalog: { groups: [] },
    catalog_version: null,
    settings_configured: true,
    photo_count: 0,
    ...over,
  }
}

function backend(record: () => CaseRecord, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installFakeBridge({
    get_case: () => record(),
    preview_calculation: () => totals(100),
    list_employees: () => [],
    ...extra,
  })
}

const calls = (fake: FakeBridge, command: string) =>
  fake.calls.filter((call) => call.command === command).map((call) => call.args)

const buttons = (wrapper: Awaited<ReturnType<typeof mountView>>['wrapper']) =>
  wrapper.findAll('[data-bar="totals"] button').map((b) => b.text())

describe('case view', () => {
  test.each([
    ['fotos', 'Fotos'],
    ['unbekannt', 'Info'],
  ])('the query tab %s opens on %s; choosing a tab replaces the query', async (tab, label) => {
    backend(() => caseRecord())
    const { wrapper, router } = await mountView(CaseView, `/auftraege/j-1?tab=${tab}`, { id: 'j-1' })
    expect(wrapper.find('[role="tab"][aria-selected="true"]').text()).toBe(label)
    const length = window.history.length
    await wrapper.findAll('[role="tab"]').find((b) => b.text() === 'Lack')!.trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.query).toEqual({ tab: 'lack' })
    expect(window.history.length).toBe(length)
  })

  test.each<[JobStatus, string[]]>([
    ['bezahlt', ['Rechnung aus Kalkulation']],
    ['storniert', []],
    ['anfrage', ['Gespeichert', 'Rechnung aus Kalkulation']],
  ])('a job in status %s offers %j in the totals bar', async (status, expected) => {
    backend(() => caseRecord(status))
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1?tab=teile', { id: 'j-1' })
    expect(buttons(wrapper)).toEqual(expected)
    expect(wrapper.find('[data-notice="readonly"]').exists()).toBe(status !== 'anfrage')
  })

  test('the first save sends no version, the next one the version of the reloaded case', async () => {
    let record = caseRecord()
    const fake = backend(() => record, {
      save_calculation: () => {
        record = caseRecord('anfrage', { calculation_version: (record.calculation_version ?? 0) + 1 })
        return {}
      },
    })
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1?tab=kalkulation', { id: 'j-1' })
    for (const panel of ['Dach', 'Motorhaube']) {
      await wrapper.find(`path[aria-label="${panel}"]`).trigger('click')
      await wrapper.find('[data-bar="totals"] .btn-primary').trigger('click')
      await flushPromises()
    }
    expect(calls(fake, 'save_calculation').map((args) => args.expectedVersion)).toEqual([null, 1])
    expect(toasts.map((toast) => toast.text)).toContain('Kalkulation gespeichert')
  })

  test('"Rechnung aus Kalkulation" on a changed copy saves first; a failed save opens no dialog', async () => {
    const record = caseRecord('anfrage', { totals: totals(500) })
    const fake = backend(() => record, {
      save_calculation: () => Promise.reject(backendError('conflict', 'version_conflict', 'stale')),
      get_invoicing_config: () => ({ config: { tax_codes: [{ code: 'ust19', label: 'USt 19 %' }] }, version: 1 }),
    })
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1?tab=kalkulation', { id: 'j-1' })
    await wrapper.find('path[aria-label="Dach"]').trigger('click')
    const draft = wrapper.findAll('[data-bar="totals"] button').find((b) => b.text() === 'Rechnung aus Kalkulation')!
    await draft.trigger('click')
    await flushPromises()
    expect(calls(fake, 'save_calculation')).toHaveLength(1)
    expect(calls(fake, 'get_invoicing_config')).toHaveLength(0)
    expect(document.querySelector('dialog[open]')).toBeNull()
    expect(wrapper.text()).toContain('Der Datensatz wurde inzwischen geändert.')
  })

  test('without invoicing configuration the draft button explains where to set it up', async () => {
    backend(() => caseRecord('abgeschlossen', { totals: totals(500), calculation_version: 1 }), {
      get_invoicing_config: () => null,
    })
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1?tab=kalkulation', { id: 'j-1' })
    const draft = wrapper.findAll('[data-bar="totals"] button').find((b) => b.text() === 'Rechnung aus Kalkulation')!
    await draft.trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('Die Rechnungsstellung ist noch nicht eingerichtet')
  })

  test('clearing the damage type sends null', async () => {
    const fake = backend(() => caseRecord(), { update_job_details: () => ({}) })
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1', { id: 'j-1' })
    await wrapper.find('input[name="damage_type"]').setValue('')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    const sent = calls(fake, 'update_job_details')[0]
    expect((sent.data as Record<string, unknown>).damage_type).toBeNull()
    expect(sent.version).toBe(1)
  })

  test('the rates note shows on the calculation tab while no PDR settings exist', async () => {
    backend(() => caseRecord('anfrage', { settings_configured: false }))
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1?tab=kalkulation', { id: 'j-1' })
    expect(wrapper.find('[data-notice="rates"]').exists()).toBe(true)
  })

  test('rental days in a job without rate table first take the rates of the settings', async () => {
    const fake = backend(() => caseRecord(), {
      get_pdr_settings: () => ({ value: { rates: { rental_car_per_day: 3500 } }, version: 1 }),
    })
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1?tab=teile', { id: 'j-1' })
    await wrapper.find('input[aria-label="Leihwagen: Anzahl Tage"]').setValue('2')
    await vi.waitFor(() => expect(calls(fake, 'preview_calculation')).toHaveLength(1))
    const sent = calls(fake, 'preview_calculation')[0].data as ReturnType<typeof calculation>
    expect(sent.incidentals.rental_days).toBe('2')
    expect(sent.rates?.rental_car_per_day).toBe(3500)
    expect(sent.rates?.labour).toBe(0)
  })

  test('facts typed on the Info tab outlive another tab and a calculation save', async () => {
    const fake = backend(() => caseRecord(), { save_calculation: () => ({}) })
    const { wrapper } = await mountView(CaseView, '/auftraege/j-1', { id: 'j-1' })
    const tab = (label: string) => wrapper.findAll('[role="tab"]').find((b) => b.text() === label)!
    await wrapper.find('input[name="insurance_company"]').setValue('Allianz')
    await tab('Kalkulation').trigger('click')
    await wrapper.find('path[aria-label="Dach"]').trigger('click')
    await wrapper.find('[data-bar="totals"] .btn-primary').trigger('click')
    await flushPromises()
    expect(calls(fake, 'get_case')).toHaveLength(2)
    await tab('Info').trigger('click')
    expect((wrapper.find('input[name="insurance_company"]').element as HTMLInputElement).value).toBe('Allianz')
    expect(wrapper.find('button[type="submit"]').attributes('disabled')).toBeUndefined()
  })

  // The leave guard belongs to the routed view, so the view is shown through the router here.
  const routed = (path: string) => mountView(RouterView, path)
  const question = () => document.querySelector('dialog[open]')
  const paragraphs = () => [...(question()?.querySelectorAll('p') ?? [])].map((p) => p.textContent)
  const CALCULATION_TEXT = 'Die Kalkulation enthält ungespeicherte Änderungen. Diese gehen beim Verlassen verloren.'
  const FACTS_TEXT = 'Die Auftragsdaten enthalten ungespeicherte Änderungen. Diese gehen beim Verlassen verloren.'

  test.each([
    ['facts', [FACTS_TEXT]],
    ['calculation', [CALCULATION_TEXT]],
    ['both', [CALCULATION_TEXT, FACTS_TEXT]],
  ] as const)('leaving with unsaved %s asks, naming what would be lost', async (changed, texts) => {
    backend(() => caseRecord())
    const { wrapper, router } = await routed('/auftraege/j-1')
    if (changed !== 'calculation') await wrapper.find('input[name="claim_number"]').setValue('S-1')
    if (changed !== 'facts') {
      await wrapper.findAll('[role="tab"]').find((b) => b.text() === 'Kalkulation')!.trigger('click')
      await wrapper.find('path[aria-label="Dach"]').trigger('click')
    }
    await router.push('/kunden')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/auftraege/j-1')
    expect(paragraphs()).toEqual(texts)
    const discard = [...question()!.querySelectorAll('button')].find((b) => b.textContent?.includes('Verwerfen'))!
    discard.click()
    await arrivedAt(router, '/kunden')
  })

  test.each(['saved', 'typed and taken back'])('facts %s let the page go without a question', async (how) => {
    let record = caseRecord()
    backend(() => record, {
      update_job_details: () => {
        record = caseRecord('anfrage', { job: { ...record.job, claim_number: 'S-1', version: 2 } })
        return {}
      },
    })
    const { wrapper, router } = await routed('/auftraege/j-1')
    const claim = wrapper.find('input[name="claim_number"]')
    await claim.setValue('S-1')
    if (how === 'saved') await wrapper.find('form').trigger('submit')
    else await claim.setValue('')
    await flushPromises()
    expect((claim.element as HTMLInputElement).value).toBe(how === 'saved' ? 'S-1' : '')
    await router.push('/kunden')
    await arrivedAt(router, '/kunden')
    expect(question()).toBeNull()
  })
})

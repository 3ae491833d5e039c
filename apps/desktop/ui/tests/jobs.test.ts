import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { JobRow, JobStatus } from '../src/api/records'
import { JOB_STATUSES } from '../src/labels'
import { toasts } from '../src/toast'
import JobsView from '../src/views/JobsView.vue'
import JobForm from '../src/views/jobs/JobForm.vue'
import { statusArgument, visibleJobs, type StatusFilter } from '../src/views/jobs/jobFilters'
import { jobRoute } from '../src/views/jobs/jobRoute'
import { backendError, installFakeBridge, type FakeBridge } from './fakeBridge'
import { arrivedAt, customer, installDialogs, jobRow, mountView, vehicle, preloadViews } from './records'

beforeAll(preloadViews, 60_000)

beforeEach(() => toasts.splice(0))
afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

const calls = (fake: FakeBridge, command: string) =>
  fake.calls.filter((call) => call.command === command).map((call) => call.args)

/** One row per status, the even ones with technician e-1. */
const everyStatus: JobRow[] = JOB_STATUSES.map((status, i) =>
  jobRow({ id: `j-${i}`, job_number: `A-${i}`, status, assigned_employee_id: i % 2 === 0 ? 'e-1' : null }),
)
const statusesOf = (rows: JobRow[]) => rows.map((row) => row.status)
const openStatuses = JOB_STATUSES.filter((s) => s !== 'bezahlt' && s !== 'storniert')

describe('job filters', () => {
  test.each<[StatusFilter, JobStatus | null]>([
    ['offen', null],
    ['alle', null],
    ['storniert', 'storniert'],
    ['anfrage', 'anfrage'],
    ['abgerechnet', 'abgerechnet'],
  ])('status filter %s asks list_jobs for %s', (filter, argument) => {
    expect(statusArgument(filter)).toBe(argument)
  })

  test.each<[string, StatusFilter, string, readonly JobStatus[]]>([
    ['open jobs keep completed and invoiced ones', 'offen', '', openStatuses],
    ['all jobs', 'alle', '', JOB_STATUSES],
    ['a single status keeps what the backend sent', 'bezahlt', '', JOB_STATUSES],
    ['unassigned only', 'alle', 'none', JOB_STATUSES.filter((_, i) => i % 2 === 1)],
    ['one technician among the open jobs', 'offen', 'e-1', openStatuses.filter((_, i) => i % 2 === 0)],
    ['a technician without jobs', 'alle', 'e-9', []],
  ])('%s', (_, status, technician, expected) => {
    expect(statusesOf(visibleJobs(everyStatus, status, technician))).toEqual(expected)
  })

  test.each([
    [{ id: 'j-1', vehicle_id: 'v-1' }, { path: '/fahrzeuge/v-1', query: { auftrag: 'j-1', tab: 'info' } }],
    [{ id: 'j-2', vehicle_id: null }, '/auftraege/j-2'],
  ])('job %o opens at %o', (job, route) => {
    expect(jobRoute(job)).toEqual(route)
  })
})

describe('JobsView', () => {
  test('"Offene Aufträge" asks for every job and hides paid and cancelled ones; "Alle Aufträge" shows them', async () => {
    const fake = installFakeBridge({ list_jobs: () => everyStatus, list_employees: () => [] })
    const { wrapper } = await mountView(JobsView, '/auftraege')
    expect(calls(fake, 'list_jobs')).toEqual([{ status: null }])
    const shownStatuses = () => wrapper.findAll('tbody tr td:nth-child(2)').map((td) => td.text())
    expect(shownStatuses()).not.toContain('Bezahlt')
    expect(shownStatuses()).not.toContain('Storniert')
    expect(shownStatuses()).toContain('Abgeschlossen')
    expect(shownStatuses()).toContain('Abgerechnet')
    expect(shownStatuses()).toHaveLength(10)

    await wrapper.find('select[name="status_filter"]').setValue('alle')
    await flushPromises()
    expect(calls(fake, 'list_jobs')).toEqual([{ status: null }, { status: null }])
    expect(shownStatuses()).toHaveLength(12)
  })

  test('choosing "Storniert" asks the backend for that status only', async () => {
    const fake = installFakeBridge({
      list_jobs: (args) => everyStatus.filter((row) => !args.status || row.status === args.status),
      list_employees: () => [],
    })
    const { wrapper } = await mountView(JobsView, '/auftraege')
    const options = wrapper.findAll('select[name="status_filter"] option').map((o) => o.text())
    expect(options.slice(0, 3)).toEqual(['Offene Aufträge', 'Alle Aufträge', 'Anfrage'])
    expect(options).toHaveLength(14)
    await wrapper.find('select[name="status_filter"]').setValue('storniert')
    await flushPromises()
    expect(calls(fake, 'list_jobs').at(-1)).toEqual({ status: 'storniert' })
    expect(wrapper.findAll('tbody tr')).toHaveLength(1)
  })

  test('the technician filter "Nicht zugewiesen" works without a new call', async () => {
    const fake = installFakeBridge({
      list_jobs: () => everyStatus,
      list_employees: () => [{ id: 'e-1', first_name: 'Tom', last_name: 'Kaiser', role: null, archived_at: null }],
    })
    const { wrapper } = await mountView(JobsView, '/auftraege')
    await wrapper.find('select[aria-label="Techniker filtern"]').setValue('none')
    await flushPromises()
    expect(calls(fake, 'list_jobs')).toHaveLength(1)
    const numbers = wrapper.findAll('tbody tr td:first-child').map((td) => td.text())
    expect(numbers).toEqual(['A-1', 'A-3', 'A-5', 'A-7', 'A-9'])
  })

  test('row cells and where a row leads', async () => {
    installFakeBridge({
      list_jobs: () => [
        jobRow({
          id: 'j-5',
          job_number: 'A-0005',
          status: 'eingeplant',
          vehicle_id: 'v-1',
          vehicle_label: 'VW · Golf · M-AB 123',
          damage_description: 'Hagel an Dach',
          employee_name: 'Tom Kaiser',
        }),
        jobRow({ id: 'j-4', job_number: 'A-0004' }),
      ],
      list_employees: () => [],
    })
    const { wrapper, router } = await mountView(JobsView, '/auftraege')
    const rows = wrapper.findAll('tbody tr')
    expect(rows[0].findAll('td').slice(0, 6).map((td) => td.text())).toEqual([
      'A-0005',
      'Eingeplant',
      'Anna Berger',
      'VW · Golf · M-AB 123',
      'Hagel an Dach',
      'Tom Kaiser',
    ])
    await rows[1].trigger('click')
    await arrivedAt(router, '/auftraege/j-4')
  })

  test('no rows after filtering shows the empty state with the new-job button', async () => {
    installFakeBridge({
      list_jobs: () => [jobRow({ status: 'bezahlt' })],
      list_employees: () => [],
      list_customers: () => [],
    })
    const { wrapper } = await mountView(JobsView, '/auftraege')
    expect(wrapper.text()).toContain('Keine Aufträge')
    await wrapper.findAll('button').find((b) => b.text() === 'Auftrag anlegen')!.trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('Neuer Auftrag')
  })

  test('a failed load shows the message in the banner', async () => {
    installFakeBridge({
      list_jobs: () => Promise.reject(backendError('unavailable', 'database_unavailable')),
      list_employees: () => [],
    })
    const { wrapper } = await mountView(JobsView, '/auftraege')
    expect(wrapper.find('[role="alert"]').text()).toBe('Die Datenbank ist nicht geöffnet.')
  })
})

describe('JobForm', () => {
  const customers = [customer({ id: 'c-1' }), customer({ id: 'c-2', first_name: 'Ben', last_name: 'Cordes' })]
  const vehiclesOf: Record<string, unknown[]> = {
    'c-1': [vehicle({ id: 'v-1' }), vehicle({ id: 'v-2', registration_number: null, make: 'BMW', model: null })],
    'c-2': [vehicle({ id: 'v-3', customer_id: 'c-2', registration_number: 'HH-X 1' })],
  }

  function fakeBackend(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    return installFakeBridge({
      list_customers: () => customers,
      list_vehicles: (args) => vehiclesOf[String(args.customerId)] ?? [],
      list_employees: () => [],
      ...extra,
    })
  }

  async function mountForm(props: Record<string, unknown> = {}) {
    installDialogs()
    const wrapper = mount(JobForm, { props: { open: true, ...props }, attachTo: document.body })
    await flushPromises()
    return wrapper
  }

  async function clickSave(wrapper: VueWrapper) {
    await wrapper.findAll('button').find((b) => b.text() === 'Speichern')!.trigger('click')
    await flushPromises()
  }

  test('saving without customer marks the customer field and sends nothing', async () => {
    const fake = fakeBackend({ create_job: () => jobRow() })
    const wrapper = await mountForm()
    expect(calls(fake, 'list_customers')).toEqual([{ search: '', includeArchived: false }])
    expect(wrapper.find<HTMLSelectElement>('select[name="vehicle_id"]').element.disabled).toBe(true)
    await clickSave(wrapper)
    expect(calls(fake, 'create_job')).toHaveLength(0)
    expect(wrapper.find('.field-error').text()).toBe('Pflichtfeld')
    expect(wrapper.find('li').text()).toBe('Kunde: Pflichtfeld')
  })

  test('the vehicles follow the customer; replacing the customer clears the vehicle, the first choice does not', async () => {
    const fake = fakeBackend()
    const wrapper = await mountForm({ customerId: 'c-1' })
    expect(calls(fake, 'list_vehicles')).toEqual([{ customerId: 'c-1', search: '' }])
    const vehicleOptions = () => wrapper.findAll('select[name="vehicle_id"] option').map((o) => o.text())
    expect(vehicleOptions()).toEqual(['– ohne Fahrzeug –', 'M-AB 123 · VW · Golf', 'BMW'])
    const select = wrapper.find<HTMLSelectElement>('select[name="vehicle_id"]')
    await select.setValue('v-2')
    await wrapper.find('select[name="customer_id"]').setValue('c-2')
    await flushPromises()
    expect(vehicleOptions()).toEqual(['– ohne Fahrzeug –', 'HH-X 1 · VW · Golf'])
    expect(select.element.selectedIndex).toBe(0)

    const fresh = await mountForm()
    await fresh.find('select[name="customer_id"]').setValue('c-1')
    await flushPromises()
    await fresh.find('select[name="vehicle_id"]').setValue('v-1')
    await flushPromises()
    expect(fresh.find<HTMLSelectElement>('select[name="vehicle_id"]').element.value).toBe('v-1')
  })

  test('the data sent is a complete job; a retry after a failure sends the same opId', async () => {
    let attempts = 0
    const fake = fakeBackend({
      create_job: () => {
        attempts += 1
        if (attempts === 1) throw backendError('rule', 'customer_archived', 'business rule violated: customer_archived')
        return jobRow({ id: 'j-9', job_number: 'A-0009', vehicle_id: 'v-1' })
      },
    })
    const wrapper = await mountForm({ customerId: 'c-1' })
    await wrapper.find('select[name="vehicle_id"]').setValue('v-1')
    await wrapper.find('textarea[name="damage_description"]').setValue('  Delle Tür  ')
    await wrapper.find('textarea[name="internal_notes"]').setValue('   ')
    const start = new Date(2025, 4, 6, 8, 30)
    await wrapper.find('input[name="scheduled_start"]').setValue('2025-05-06T08:30')
    await clickSave(wrapper)
    expect(wrapper.find('[role="alert"]').text()).toBe('Der Kunde ist archiviert.')
    await clickSave(wrapper)
    const sent = calls(fake, 'create_job')
    expect(sent).toHaveLength(2)
    expect(sent[1].opId).toBe(sent[0].opId)
    expect(sent[0].data).toEqual({
      customer_id: 'c-1',
      vehicle_id: 'v-1',
      damage_description: 'Delle Tür',
      internal_notes: null,
      scheduled_start: start.toISOString(),
      assigned_actor_id: null,
      assigned_employee_id: null,
      damage_type: null,
      insurance_company: null,
      insurance_policy_number: null,
      claim_number: null,
      deductible: null,
      custom_reference: null,
      repair_start: null,
      repair_end: null,
      repair_location: null,
    })
    expect(toasts.map((toast) => toast.text)).toEqual(['Auftrag A-0009 angelegt'])
    expect(wrapper.emitted('saved')![0][0]).toMatchObject({ id: 'j-9' })
  })

  test('a job saved from the list opens on its vehicle page', async () => {
    fakeBackend({
      list_jobs: () => [],
      create_job: () => jobRow({ id: 'j-9', vehicle_id: 'v-1' }),
    })
    const { wrapper, router } = await mountView(JobsView, '/auftraege')
    await wrapper.findAll('button').find((b) => b.text() === 'Auftrag')!.trigger('click')
    await flushPromises()
    await wrapper.find('select[name="customer_id"]').setValue('c-1')
    await clickSave(wrapper)
    await arrivedAt(router, '/fahrzeuge/v-1?auftrag=j-9&tab=info')
  })
})

import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { JobRow } from '../src/api/records'
import { setLocale } from '../src/i18n'
import { toasts } from '../src/toast'
import CalendarView from '../src/views/CalendarView.vue'
import PlanDialog from '../src/views/calendar/PlanDialog.vue'
import {
  addMonths,
  calendarEntries,
  entriesOfDay,
  gridDays,
  monthTitle,
  weekdayNames,
} from '../src/views/calendar/calendar'
import { backendError, installFakeBridge, type FakeBridge } from './fakeBridge'
import { arrivedAt, installDialogs, jobRow, mountView, preloadViews } from './records'

beforeAll(preloadViews, 60_000)

beforeEach(() => toasts.splice(0))
afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

const calls = (fake: FakeBridge, command: string) =>
  fake.calls.filter((call) => call.command === command).map((call) => call.args)

/** The instant of a local date and time, as the backend sends timestamps. */
const localInstant = (y: number, m: number, d: number, h: number, min: number) =>
  new Date(y, m - 1, d, h, min).toISOString()

function daysBetween(a: string, b: string): number {
  return (Date.parse(`${b}T00:00:00Z`) - Date.parse(`${a}T00:00:00Z`)) / 86_400_000
}

describe('month grid', () => {
  test.each([
    ['April 2024 begins on a Monday', 2024, 4, '2024-04-01', '2024-05-12'],
    ['June 2025 begins on a Sunday', 2025, 6, '2025-05-26', '2025-07-06'],
    ['January 2025 begins on a Wednesday', 2025, 1, '2024-12-30', '2025-02-09'],
    ['February 2021 has four full weeks from a Monday', 2021, 2, '2021-02-01', '2021-03-14'],
    ['March 2025 changes to summer time', 2025, 3, '2025-02-24', '2025-04-06'],
    ['October 2025 changes back', 2025, 10, '2025-09-29', '2025-11-09'],
    ['a leap February', 2024, 2, '2024-01-29', '2024-03-10'],
  ])('%s: %i-%i shows %s to %s', (_, year, month, first, last) => {
    const days = gridDays(new Date(year, month - 1, 17, 23, 30))
    expect(days).toHaveLength(42)
    expect(days[0]).toBe(first)
    expect(days[41]).toBe(last)
    expect(daysBetween(days[0], days[41])).toBe(41)
    expect(new Date(`${days[0]}T00:00:00Z`).getUTCDay()).toBe(1)
    days.slice(1).forEach((day, i) => expect(daysBetween(days[i], day)).toBe(1))
    const inMonth = days.filter((day) => day.startsWith(`${year}-${String(month).padStart(2, '0')}-`))
    expect(inMonth).toHaveLength(new Date(year, month, 0).getDate())
  })

  test.each([
    [2025, 1, -1, '2024-12-01'],
    [2025, 12, 1, '2026-01-01'],
    [2025, 1, 1, '2025-02-01'],
  ])('from %i-%i, %i month lands on %s', (year, month, delta, expected) => {
    const next = addMonths(new Date(year, month - 1, 31), delta)
    expect(`${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-01`).toBe(expected)
  })

  test('month and weekday names follow the interface language', () => {
    expect(monthTitle(new Date(2025, 5, 3))).toBe('Juni 2025')
    expect(weekdayNames()).toEqual(['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So'])
    setLocale('en')
    expect(monthTitle(new Date(2025, 5, 3))).toBe('June 2025')
    expect(weekdayNames()[0]).toBe('Mon')
    setLocale('it')
    expect(monthTitle(new Date(2025, 5, 3))).toBe('Giugno 2025')
    expect(weekdayNames()[0]).toBe('Lun')
  })
})

describe('calendar entries', () => {
  const entryOf = (over: Partial<JobRow>) =>
    calendarEntries([jobRow(over)]).map(({ kind, start, end, time }) => ({ kind, start, end, time }))

  test.each<[string, Partial<JobRow>, { kind: string; start: string; end: string; time: string | null }[]]>([
    [
      'an appointment just after local midnight stays on its local day',
      { scheduled_start: localInstant(2025, 6, 16, 0, 30) },
      [{ kind: 'appointment', start: '2025-06-16', end: '2025-06-16', time: '00:30' }],
    ],
    [
      'a repair period',
      { repair_start: '2025-06-16', repair_end: '2025-06-18' },
      [{ kind: 'repair', start: '2025-06-16', end: '2025-06-18', time: null }],
    ],
    [
      'a repair with only an end date lies on that day',
      { repair_end: '2025-06-20' },
      [{ kind: 'repair', start: '2025-06-20', end: '2025-06-20', time: null }],
    ],
    [
      'a repair with only a start date lies on that day',
      { repair_start: '2025-06-20' },
      [{ kind: 'repair', start: '2025-06-20', end: '2025-06-20', time: null }],
    ],
    [
      'an end before the start is replaced by the start',
      { repair_start: '2025-06-20', repair_end: '2025-06-18' },
      [{ kind: 'repair', start: '2025-06-20', end: '2025-06-20', time: null }],
    ],
    [
      'a job with both gives both',
      { scheduled_start: localInstant(2025, 6, 12, 14, 5), repair_start: '2025-06-16' },
      [
        { kind: 'appointment', start: '2025-06-12', end: '2025-06-12', time: '14:05' },
        { kind: 'repair', start: '2025-06-16', end: '2025-06-16', time: null },
      ],
    ],
    ['a job without dates gives nothing', {}, []],
  ])('%s', (_, over, expected) => {
    expect(entryOf(over)).toEqual(expected)
  })

  test('a day lists appointments by time first, then repairs in their order', () => {
    const entries = calendarEntries([
      jobRow({ id: 'r1', repair_start: '2025-06-10', repair_end: '2025-06-20' }),
      jobRow({ id: 'a2', scheduled_start: localInstant(2025, 6, 16, 15, 0) }),
      jobRow({ id: 'r2', repair_start: '2025-06-16' }),
      jobRow({ id: 'a1', scheduled_start: localInstant(2025, 6, 16, 8, 45) }),
      jobRow({ id: 'a3', scheduled_start: localInstant(2025, 6, 17, 8, 0) }),
    ])
    expect(entriesOfDay(entries, '2025-06-16').map((e) => e.job.id)).toEqual(['a1', 'a2', 'r1', 'r2'])
    expect(entriesOfDay(entries, '2025-06-20').map((e) => e.job.id)).toEqual(['r1'])
    expect(entriesOfDay(entries, '2025-06-21')).toEqual([])
  })
})

describe('CalendarView', () => {
  // Wednesday, 18 June 2025, 10:00 local time; the grid runs from 26 May to 6 July.
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2025, 5, 18, 10, 0))
  })

  const employees = [{ id: 'e-1', first_name: 'Tom', last_name: 'Kaiser', role: null, archived_at: null }]

  function backend(rows: JobRow[], extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    return installFakeBridge({
      calendar_jobs: () => rows,
      list_employees: () => employees,
      ...extra,
    })
  }

  const cell = (wrapper: VueWrapper, day: string) => wrapper.find(`[data-day="${day}"]`)
  const button = (wrapper: VueWrapper, text: string) => wrapper.findAll('button').find((b) => b.text() === text)!

  test('loads the 42 grid days of the shown month; the month buttons and "Heute" load again', async () => {
    const fake = backend([])
    const { wrapper } = await mountView(CalendarView, '/kalender')
    expect(wrapper.find('[data-role="month-title"]').text()).toBe('Juni 2025')
    expect(wrapper.findAll('[data-day]')).toHaveLength(42)
    expect(cell(wrapper, '2025-05-26').classes()).toContain('text-slate-400')
    expect(cell(wrapper, '2025-06-01').classes()).not.toContain('text-slate-400')
    expect(cell(wrapper, '2025-06-18').attributes('aria-pressed')).toBe('true')
    expect(cell(wrapper, '2025-06-18').attributes('aria-label')).toBe('Mittwoch, 18. Juni')
    await wrapper.find('button[aria-label="Nächster Monat"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-role="month-title"]').text()).toBe('Juli 2025')
    await wrapper.find('button[aria-label="Vorheriger Monat"]').trigger('click')
    await wrapper.find('button[aria-label="Vorheriger Monat"]').trigger('click')
    await flushPromises()
    await button(wrapper, 'Heute').trigger('click')
    await button(wrapper, 'Heute').trigger('click')
    await flushPromises()
    expect(calls(fake, 'calendar_jobs')).toEqual([
      { from: '2025-05-26', to: '2025-07-06' },
      { from: '2025-06-30', to: '2025-08-10' },
      { from: '2025-05-26', to: '2025-07-06' },
      { from: '2025-04-28', to: '2025-06-08' },
      { from: '2025-05-26', to: '2025-07-06' },
      { from: '2025-05-26', to: '2025-07-06' },
    ])
  })

  test('a day with five entries shows three chips and "+2 weitere"; the day panel lists all five', async () => {
    const rows = [
      jobRow({ id: 'j-1', job_number: 'A-1', scheduled_start: localInstant(2025, 6, 16, 9, 30) }),
      jobRow({ id: 'j-2', job_number: 'A-2', scheduled_start: localInstant(2025, 6, 16, 8, 0) }),
      jobRow({ id: 'j-3', job_number: 'A-3', repair_start: '2025-06-16', repair_end: '2025-06-18' }),
      jobRow({ id: 'j-4', job_number: 'A-4', repair_start: '2025-06-16' }),
      jobRow({ id: 'j-5', job_number: 'A-5', repair_end: '2025-06-16', repair_location: 'Werkstatt' }),
    ]
    backend(rows)
    const { wrapper } = await mountView(CalendarView, '/kalender')
    const day = cell(wrapper, '2025-06-16')
    const chips = day.findAll('[data-kind]')
    expect(chips.map((chip) => chip.text())).toEqual(['08:00 A-2', '09:30 A-1', 'A-3'])
    expect(chips[0].attributes('title')).toBe('Termin 08:00: A-2 · Anna Berger')
    expect(chips[2].attributes('title')).toBe('Reparatur: A-3 · Anna Berger')
    expect(day.find('[data-role="more"]').text()).toBe('+2 weitere')
    expect(cell(wrapper, '2025-06-17').findAll('[data-kind]')).toHaveLength(1)
    expect(cell(wrapper, '2025-06-17').find('[data-role="more"]').exists()).toBe(false)

    await day.trigger('click')
    const panel = wrapper.find('[data-role="day-panel"]')
    expect(panel.find('h2').text()).toBe('Montag, 16. Juni 2025')
    const boxes = panel.findAll('[data-kind]')
    expect(boxes.map((box) => box.find('p').text())).toEqual([
      'Termin 08:00 Uhr',
      'Termin 09:30 Uhr',
      'Reparatur 16.06.2025 – 18.06.2025',
      'Reparatur',
      'Reparatur',
    ])
    expect(boxes[4].text()).toContain('Werkstatt')
  })

  test('the technician filter "Nicht zugewiesen" hides assigned jobs without a new call', async () => {
    const fake = backend([
      jobRow({ id: 'j-1', job_number: 'A-1', repair_start: '2025-06-16', assigned_employee_id: 'e-1', employee_name: 'Tom Kaiser' }),
      jobRow({ id: 'j-2', job_number: 'A-2', repair_start: '2025-06-16' }),
    ])
    const { wrapper } = await mountView(CalendarView, '/kalender')
    await cell(wrapper, '2025-06-16').trigger('click')
    expect(wrapper.find('[data-role="day-panel"]').text()).toContain('Techniker: Tom Kaiser')
    await wrapper.find('select[aria-label="Techniker filtern"]').setValue('none')
    expect(cell(wrapper, '2025-06-16').findAll('[data-kind]').map((c) => c.text())).toEqual(['A-2'])
    expect(wrapper.find('[data-role="day-panel"]').text()).not.toContain('Tom Kaiser')
    expect(calls(fake, 'calendar_jobs')).toHaveLength(1)
  })

  test('"Öffnen" goes to the vehicle page, or to the job list for a job without vehicle', async () => {
    backend([
      jobRow({ id: 'j-1', job_number: 'A-1', scheduled_start: localInstant(2025, 6, 18, 9, 0), vehicle_id: 'v-1', vehicle_label: 'VW · Golf' }),
      jobRow({ id: 'j-2', job_number: 'A-2', repair_start: '2025-06-18' }),
    ])
    const { wrapper, router } = await mountView(CalendarView, '/kalender')
    const boxes = () => wrapper.findAll('[data-role="day-panel"] [data-kind]')
    expect(boxes()[0].text()).toContain('VW · Golf')
    await boxes()[1].findAll('button').find((b) => b.text() === 'Öffnen')!.trigger('click')
    await arrivedAt(router, '/auftraege')
    await router.push('/kalender')
    await boxes()[0].findAll('button').find((b) => b.text() === 'Öffnen')!.trigger('click')
    await arrivedAt(router, '/fahrzeuge/v-1?auftrag=j-1&tab=info')
  })

  test('double-clicking a day proposes 09:00 on it; saving plans the job and the month reloads', async () => {
    const job = jobRow({ id: 'j-7', job_number: 'A-7', version: 3, damage_description: 'Delle', deductible: 15000 })
    const fake = backend([], {
      list_jobs: () => [job, jobRow({ id: 'j-8', job_number: 'A-8', status: 'bezahlt' })],
      update_job_details: (args) => ({ ...job, ...(args.data as object), version: 4 }),
    })
    const { wrapper } = await mountView(CalendarView, '/kalender')
    await cell(wrapper, '2025-06-24').trigger('dblclick')
    await flushPromises()
    expect(calls(fake, 'list_jobs')).toEqual([{ status: null }])
    const options = wrapper.findAll('select[name="job"] option').map((o) => o.text())
    expect(options).toEqual(['Auftrag wählen …', 'A-7 · Anna Berger'])
    expect(button(wrapper, 'Speichern').attributes('disabled')).toBeDefined()
    await wrapper.find('select[name="job"]').setValue('j-7')
    await flushPromises()
    expect(wrapper.find<HTMLInputElement>('input[name="appointment"]').element.value).toBe('2025-06-24T09:00')
    await wrapper.find('input[name="repair_location"]').setValue('  Werkstatt ')
    await button(wrapper, 'Speichern').trigger('click')
    await flushPromises()
    const [sent] = calls(fake, 'update_job_details')
    expect(sent).toMatchObject({ id: 'j-7', version: 3 })
    expect(sent.data).toEqual({
      customer_id: 'c-1',
      vehicle_id: null,
      damage_description: 'Delle',
      internal_notes: null,
      scheduled_start: localInstant(2025, 6, 24, 9, 0),
      assigned_actor_id: null,
      assigned_employee_id: null,
      damage_type: null,
      insurance_company: null,
      insurance_policy_number: null,
      claim_number: null,
      deductible: 15000,
      custom_reference: null,
      repair_start: null,
      repair_end: null,
      repair_location: 'Werkstatt',
    })
    expect(toasts.map((toast) => toast.text)).toEqual(['Termin für A-7 gespeichert'])
    expect(wrapper.find('dialog').attributes('open')).toBeUndefined()
    expect(calls(fake, 'calendar_jobs')).toHaveLength(2)
  })

  test('"Ändern" opens the dialog for the job, without a proposed day', async () => {
    const job = jobRow({
      id: 'j-3',
      job_number: 'A-3',
      status: 'abgerechnet',
      repair_start: '2025-06-18',
      repair_end: '2025-06-19',
      repair_location: 'Beim Kunden',
      assigned_employee_id: 'e-1',
    })
    backend([job], { list_jobs: () => [job] })
    const { wrapper } = await mountView(CalendarView, '/kalender')
    await button(wrapper, 'Ändern').trigger('click')
    await flushPromises()
    const select = wrapper.find<HTMLSelectElement>('select[name="job"]')
    expect(select.element.disabled).toBe(true)
    expect(select.element.value).toBe('j-3')
    const value = (name: string) => wrapper.find<HTMLInputElement>(`[name="${name}"]`).element.value
    expect(value('appointment')).toBe('')
    expect(value('repair_start')).toBe('2025-06-18')
    expect(value('repair_end')).toBe('2025-06-19')
    expect(wrapper.find('input[name="repair_end"]').attributes('min')).toBe('2025-06-18')
    expect(value('repair_location')).toBe('Beim Kunden')
    expect(value('assigned_employee_id')).toBe('e-1')
  })
})

describe('PlanDialog', () => {
  async function mountDialog(props: Record<string, unknown>) {
    installDialogs()
    const wrapper = mount(PlanDialog, { props: { open: true, ...props }, attachTo: document.body })
    await flushPromises()
    return wrapper
  }

  test('a retry after a failure sends the same opId; field errors show at the repair fields', async () => {
    const job = jobRow({ id: 'j-1', version: 2, scheduled_start: '2025-06-20T07:00:00.000Z' })
    let fail = true
    const fake = installFakeBridge({
      list_jobs: () => [job],
      list_employees: () => [],
      update_job_details: () => {
        if (fail) {
          throw backendError('validation', 'validation_failed', 'validation failed', [
            { field: 'repair_end', code: 'before_repair_start' },
          ])
        }
        return { ...job, version: 3 }
      },
    })
    const wrapper = await mountDialog({ jobId: 'j-1', day: null })
    await wrapper.find('input[name="repair_start"]').setValue('2025-06-20')
    await wrapper.find('input[name="repair_end"]').setValue('2025-06-19')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('.field-error').text()).toBe('Liegt vor dem Reparaturbeginn')
    expect(wrapper.find('li').text()).toBe('Reparaturende: Liegt vor dem Reparaturbeginn')
    fail = false
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    const sent = calls(fake, 'update_job_details')
    expect(sent).toHaveLength(2)
    expect(sent[1].opId).toBe(sent[0].opId)
    expect((sent[0].data as Record<string, unknown>).scheduled_start).toBe('2025-06-20T07:00:00.000Z')
    expect(wrapper.emitted('saved')).toHaveLength(1)
  })

  test('submitting without a job asks for one and sends nothing', async () => {
    const fake = installFakeBridge({ list_jobs: () => [], list_employees: () => [] })
    const wrapper = await mountDialog({ jobId: null, day: '2025-06-24' })
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toBe('Bitte einen Auftrag auswählen.')
    expect(calls(fake, 'update_job_details')).toHaveLength(0)
  })

  test('a failed job list shows in the banner', async () => {
    installFakeBridge({
      list_jobs: () => Promise.reject(backendError('unavailable', 'database_unavailable')),
      list_employees: () => [],
    })
    const wrapper = await mountDialog({ jobId: null, day: null })
    expect(wrapper.find('[role="alert"]').text()).toBe('Die Datenbank ist nicht geöffnet.')
  })
})

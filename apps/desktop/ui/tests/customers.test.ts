import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import CustomerDetailView from '../src/views/CustomerDetailView.vue'
import CustomersView from '../src/views/CustomersView.vue'
import CustomerForm from '../src/views/customers/CustomerForm.vue'
import { SEARCH_DELAY_MS } from '../src/debounce'
import { toasts } from '../src/toast'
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

async function save(wrapper: VueWrapper) {
  await wrapper.find('form').trigger('submit')
  await flushPromises()
}

describe('CustomersView', () => {
  test('a quick sequence of keystrokes sends one search, 200 ms after the last one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const fake = installFakeBridge({ list_customers: () => [] })
    const { wrapper } = await mountView(CustomersView, '/kunden')
    expect(calls(fake, 'list_customers')).toEqual([{ search: '', includeArchived: false }])

    const input = wrapper.find('input[type="search"]')
    for (const text of ['M', 'Mü', 'Mül']) {
      await input.setValue(text)
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 50)
    }
    expect(calls(fake, 'list_customers')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(49)
    expect(calls(fake, 'list_customers')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(calls(fake, 'list_customers')).toEqual([
      { search: '', includeArchived: false },
      { search: 'Mül', includeArchived: false },
    ])
    expect(wrapper.text()).toContain('Keine Treffer')
  })

  test('the search text is sent as typed, blanks included', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const fake = installFakeBridge({ list_customers: () => [] })
    const { wrapper } = await mountView(CustomersView, '/kunden')
    await wrapper.find('input[type="search"]').setValue('  Ber ')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(calls(fake, 'list_customers').at(-1)).toEqual({ search: '  Ber ', includeArchived: false })
  })

  test('ticking "Archivierte anzeigen" reloads at once and marks archived customers', async () => {
    const archived = customer({ id: 'c-2', last_name: 'Alt', archived_at: '2025-02-01T10:00:00.000Z' })
    const fake = installFakeBridge({
      list_customers: (args) => (args.includeArchived ? [customer(), archived] : [customer()]),
    })
    const { wrapper } = await mountView(CustomersView, '/kunden')
    expect(wrapper.findAll('tbody tr')).toHaveLength(1)
    await wrapper.find('input[type="checkbox"]').setValue(true)
    await flushPromises()
    expect(calls(fake, 'list_customers').at(-1)).toEqual({ search: '', includeArchived: true })
    const rows = wrapper.findAll('tbody tr')
    expect(rows).toHaveLength(2)
    expect(rows[0].text()).not.toContain('Archiviert')
    expect(rows[1].text()).toContain('Archiviert')
  })

  test('rows: display name with business badge, place, mail and phone; a click opens the page', async () => {
    installFakeBridge({
      list_customers: () => [
        customer({ id: 'c-7', kind: 'business', company_name: 'Autohaus Kern', postal_code: null }),
        customer({ id: 'c-8', kind: 'business', company_name: null, city: null, email: null, phone: null }),
      ],
    })
    const { wrapper, router } = await mountView(CustomersView, '/kunden')
    const cells = wrapper.findAll('tbody tr').map((row) => row.findAll('td').map((td) => td.text()))
    expect(cells).toEqual([
      ['Autohaus KernGewerbe', 'München', 'anna@example.org', '089 123'],
      ['Gewerbe', '80331', '–', '–'],
    ])
    await wrapper.find('tbody tr').trigger('click')
    await arrivedAt(router, '/kunden/c-7')
  })

  test('an empty list without search offers the first customer; the saved customer opens', async () => {
    const fake = installFakeBridge({
      list_customers: () => [],
      create_customer: () => customer({ id: 'c-new' }),
    })
    const { wrapper, router } = await mountView(CustomersView, '/kunden')
    expect(wrapper.text()).toContain('Noch keine Kunden')
    const add = wrapper.findAll('button').find((b) => b.text() === 'Kunde hinzufügen')!
    await add.trigger('click')
    await flushPromises()
    await wrapper.find('input[name="last_name"]').setValue('Neu')
    await save(wrapper)
    expect(calls(fake, 'create_customer')).toHaveLength(1)
    await arrivedAt(router, '/kunden/c-new')
  })

  test('a failed load shows the message and keeps the list', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    let fail = false
    installFakeBridge({
      list_customers: () => {
        if (fail) throw backendError('unavailable', 'database_unavailable', 'database is not open')
        return [customer()]
      },
    })
    const { wrapper } = await mountView(CustomersView, '/kunden')
    fail = true
    await wrapper.find('input[type="search"]').setValue('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toBe('Die Datenbank ist nicht geöffnet.')
    expect(wrapper.findAll('tbody tr')).toHaveLength(1)
  })
})

describe('CustomerForm', () => {
  function mountForm(props: Record<string, unknown> = {}) {
    installDialogs()
    return mount(CustomerForm, { props: { open: true, ...props }, attachTo: document.body })
  }

  test('a retried save after a failure sends the same opId; a new opening makes a new one', async () => {
    let attempts = 0
    const fake = installFakeBridge({
      create_customer: () => {
        attempts += 1
        if (attempts === 1) throw 'connection lost'
        return customer({ id: 'c-9' })
      },
    })
    const wrapper = mountForm()
    await wrapper.find('input[name="last_name"]').setValue('Berger')
    await save(wrapper)
    expect(wrapper.find('[role="alert"]').text()).toBe('Technischer Fehler: connection lost')
    expect(wrapper.emitted('saved')).toBeUndefined()
    await save(wrapper)
    const sent = calls(fake, 'create_customer')
    expect(sent).toHaveLength(2)
    expect(sent[0].opId).toMatch(/^[0-9a-f-]{36}$/)
    expect(sent[1].opId).toBe(sent[0].opId)
    expect(wrapper.emitted('saved')![0]).toEqual([customer({ id: 'c-9' })])
    expect(toasts.map((toast) => toast.text)).toEqual(['Kunde angelegt'])

    await wrapper.setProps({ open: false })
    await wrapper.setProps({ open: true })
    await save(wrapper)
    expect(calls(fake, 'create_customer')[2].opId).not.toBe(sent[0].opId)
  })

  test('the data sent: optional texts trimmed and null when empty, kind and country as they are', async () => {
    const fake = installFakeBridge({ create_customer: () => customer() })
    const wrapper = mountForm()
    await wrapper.find('input[value="business"]').setValue(true)
    await wrapper.find('input[name="company_name"]').setValue('  Kern GmbH ')
    await wrapper.find('input[name="first_name"]').setValue('   ')
    await wrapper.find('input[name="country_code"]').setValue('at')
    await wrapper.find('textarea[name="notes"]').setValue('Zeile 1\nZeile 2')
    await save(wrapper)
    expect(calls(fake, 'create_customer')[0].data).toEqual({
      kind: 'business',
      company_name: 'Kern GmbH',
      first_name: null,
      last_name: null,
      street: null,
      postal_code: null,
      city: null,
      country_code: 'at',
      email: null,
      phone: null,
      vat_id: null,
      notes: 'Zeile 1\nZeile 2',
    })
  })

  test('the company field and the required marks follow the kind', async () => {
    installFakeBridge({})
    const wrapper = mountForm()
    expect(wrapper.find('input[name="company_name"]').exists()).toBe(false)
    const lastLabel = () => wrapper.find('input[name="last_name"]').element.closest('label')!.textContent
    expect(lastLabel()).toContain('Nachname *')
    await wrapper.find('input[value="business"]').setValue(true)
    expect(wrapper.find('input[name="company_name"]').exists()).toBe(true)
    expect(lastLabel()).not.toContain('*')
  })

  test('editing sends update_customer with id and version; field errors appear with their labels', async () => {
    const existing = customer({ id: 'c-3', version: 4, country_code: 'AT', notes: 'alt' })
    let fail = true
    const fake = installFakeBridge({
      update_customer: () => {
        if (fail) {
          throw backendError('validation', 'validation_failed', 'validation failed', [
            { field: 'email', code: 'invalid' },
            { field: 'country_code', code: 'invalid' },
          ])
        }
        return { ...existing, version: 5 }
      },
    })
    const wrapper = mountForm({ customer: existing })
    expect(wrapper.text()).toContain('Kunde bearbeiten')
    expect((wrapper.find('input[name="country_code"]').element as HTMLInputElement).value).toBe('AT')
    expect((wrapper.find('textarea[name="notes"]').element as HTMLTextAreaElement).value).toBe('alt')
    await save(wrapper)
    expect(wrapper.findAll('.field-error').map((e) => e.text())).toEqual(['Ungültige Eingabe', 'Ungültige Eingabe'])
    const summary = wrapper.findAll('li').map((li) => li.text())
    expect(summary).toEqual(['E-Mail: Ungültige Eingabe', 'Land: Ungültige Eingabe'])
    expect(wrapper.text()).toContain('Bitte die markierten Felder prüfen.')
    fail = false
    await save(wrapper)
    const sent = calls(fake, 'update_customer')
    expect(sent.map((args) => [args.id, args.version])).toEqual([
      ['c-3', 4],
      ['c-3', 4],
    ])
    expect(sent[1].opId).toBe(sent[0].opId)
    expect(toasts.map((toast) => toast.text)).toEqual(['Kunde gespeichert'])
  })
})

describe('CustomerDetailView', () => {
  function detail(over: Parameters<typeof customer>[0] = {}, extra: Record<string, unknown> = {}) {
    return { customer: customer({ id: 'c-1', ...over }), vehicles: [], jobs: [], ...extra }
  }

  test('contact card: no country for DE, any other country after the city', async () => {
    let answer = detail()
    installFakeBridge({ get_customer: () => answer })
    let { wrapper } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' })
    const address = () => wrapper.findAll('[data-field="address"] div').map((line) => line.text())
    expect(address()).toEqual(['Hauptstraße 1', '80331 München'])
    expect(wrapper.find('h1').text()).toBe('Anna Berger')
    expect(wrapper.text()).toContain('Privatkunde')
    wrapper.unmount()
    answer = detail({ country_code: 'AT', vat_id: 'ATU123', notes: 'a\nb' })
    ;({ wrapper } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' }))
    expect(address()).toEqual(['Hauptstraße 1', '80331 München AT'])
    expect(wrapper.text()).toContain('USt-IdNr.')
    expect(wrapper.text()).toContain('ATU123')
  })

  test('a business customer without company name has an empty title', async () => {
    installFakeBridge({ get_customer: () => detail({ kind: 'business', company_name: null }) })
    const { wrapper } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' })
    expect(wrapper.find('h1').text()).toBe('')
    expect(wrapper.text()).toContain('Geschäftskunde')
  })

  test('an archived customer shows "Wiederherstellen" and hides editing, new vehicle and new job', async () => {
    installFakeBridge({ get_customer: () => detail({ archived_at: '2025-02-01T10:00:00.000Z' }) })
    const { wrapper } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' })
    const buttons = wrapper.findAll('button').map((b) => b.text())
    expect(buttons).toContain('Wiederherstellen')
    expect(buttons).not.toContain('Bearbeiten')
    expect(buttons).not.toContain('Archivieren')
    expect(buttons).not.toContain('Auftrag')
    expect(wrapper.find('a[href*="/fahrzeuge/neu"]').exists()).toBe(false)
    expect(wrapper.text()).toContain('Archiviert')
  })

  test('vehicles and jobs: tables and where their rows lead', async () => {
    installFakeBridge({
      get_customer: () =>
        detail(
          {},
          {
            vehicles: [vehicle({ variant: 'GTI', vin: 'WVWZZZ1KZ9W000001' })],
            jobs: [
              jobRow({ id: 'j-2', job_number: 'A-0002', status: 'eingeplant', vehicle_id: 'v-1', damage_description: 'Hagel' }),
              jobRow({ id: 'j-1', job_number: 'A-0001', status: 'storniert' }),
            ],
          },
        ),
    })
    const { wrapper, router } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' })
    expect(wrapper.find('a[href="/fahrzeuge/neu?kunde=c-1"]').exists()).toBe(true)
    const vehicleCells = wrapper.find('[data-section="vehicles"] tbody tr').findAll('td').map((td) => td.text())
    expect(vehicleCells).toEqual(['M-AB 123', 'VW Golf GTI', 'WVWZZZ1KZ9W000001', '01.03.2019'])
    const jobRows = wrapper.findAll('[data-section="jobs"] tbody tr')
    expect(jobRows.map((row) => row.findAll('td').slice(0, 3).map((td) => td.text()))).toEqual([
      ['A-0002', 'Eingeplant', 'Hagel'],
      ['A-0001', 'Storniert', '–'],
    ])
    await jobRows[0].trigger('click')
    await arrivedAt(router, '/fahrzeuge/v-1?auftrag=j-2&tab=info')
    await router.push('/kunden/c-1')
    await jobRows[1].trigger('click')
    await arrivedAt(router, '/auftraege/j-1')
    await wrapper.find('[data-section="vehicles"] tbody tr').trigger('click')
    await arrivedAt(router, '/fahrzeuge/v-1')
  })

  test('archiving sends the version with a fresh opId each time, then reloads; a failure shows in the banner', async () => {
    let current = customer({ id: 'c-1', version: 2 })
    let fail = true
    const fake = installFakeBridge({
      get_customer: () => ({ customer: current, vehicles: [], jobs: [] }),
      set_customer_archived: () => {
        if (fail) throw backendError('rule', 'customer_has_open_jobs', 'business rule violated: customer_has_open_jobs')
        current = { ...current, version: 3, archived_at: '2025-03-01T09:00:00.000Z' }
        return current
      },
    })
    const { wrapper } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' })
    const click = async (text: string) => {
      await wrapper.findAll('button').find((b) => b.text() === text)!.trigger('click')
      await flushPromises()
    }
    await click('Archivieren')
    expect(wrapper.text()).toContain('Kunde archivieren?')
    const dialogButton = () => wrapper.findAll('dialog footer button').find((b) => b.text() === 'Archivieren')!
    await dialogButton().trigger('click')
    await flushPromises()
    expect(wrapper.text()).not.toContain('Kunde archivieren?')
    expect(wrapper.find('[role="alert"]').text()).toBe('Der Kunde hat noch offene Aufträge.')

    fail = false
    await click('Archivieren')
    await dialogButton().trigger('click')
    await flushPromises()
    const sent = calls(fake, 'set_customer_archived')
    expect(sent.map(({ id, version, archived }) => ({ id, version, archived }))).toEqual([
      { id: 'c-1', version: 2, archived: true },
      { id: 'c-1', version: 2, archived: true },
    ])
    expect(sent[1].opId).not.toBe(sent[0].opId)
    expect(calls(fake, 'get_customer')).toHaveLength(2)
    expect(toasts.map((toast) => toast.text)).toEqual(['Kunde archiviert'])
    expect(wrapper.findAll('button').map((b) => b.text())).toContain('Wiederherstellen')
  })

  test('a missing customer shows the not-found page with the way back; another failure only the message', async () => {
    installFakeBridge({ get_customer: () => Promise.reject(backendError('not_found', 'customer', 'customer not found')) })
    const missing = (await mountView(CustomerDetailView, '/kunden/x', { id: 'x' })).wrapper
    expect(missing.find('h1').text()).toBe('Nicht gefunden')
    expect(missing.findAll('a[href="/kunden"]').map((link) => link.text())).toContain('Zurück zur Liste')
    installFakeBridge({ get_customer: () => Promise.reject(backendError('database', 'corrupt', 'broken')) })
    const failed = (await mountView(CustomerDetailView, '/kunden/x', { id: 'x' })).wrapper
    expect(failed.find('h1').exists()).toBe(false)
    expect(failed.find('[role="alert"]').exists()).toBe(true)
  })

  test('the edit form saves and the page reloads', async () => {
    const fake = installFakeBridge({
      get_customer: () => detail(),
      update_customer: () => customer({ version: 2 }),
    })
    const { wrapper } = await mountView(CustomerDetailView, '/kunden/c-1', { id: 'c-1' })
    await wrapper.findAll('button').find((b) => b.text() === 'Bearbeiten')!.trigger('click')
    await flushPromises()
    await save(wrapper)
    expect(calls(fake, 'update_customer')[0]).toMatchObject({ id: 'c-1', version: 1 })
    expect(calls(fake, 'get_customer')).toHaveLength(2)
    expect(wrapper.find('dialog').attributes('open')).toBeUndefined()
  })
})

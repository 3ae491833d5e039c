import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  TEST_VIEWPORT,
  WINDOW_MIN_VIEWPORT,
  WINDOW_VIEWPORT,
  hiddenCells,
  pageWaited,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'
import { NEW_YEARS_DAY, configureInvoicing, dayFromToday, issueInvoice, newCustomer, newJob, type Issued } from './invoicing'

let backend: Backend
let browser: Browser
let customerId: string
let overdue: Issued
let dueToday: Issued
let cancelled: Issued
let cancellation: Issued

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  await configureInvoicing(backend)
  customerId = await newCustomer(backend, 'Rita', 'Rechnung')
  // Numbers follow the issue dates, so the invoice dated yesterday comes first.
  overdue = await issueInvoice(backend, customerId, { cents: 10000, issueDate: dayFromToday(-1), termsDays: 0 })
  dueToday = await issueInvoice(backend, customerId, { cents: 20000, termsDays: 0 })
  cancelled = await issueInvoice(backend, customerId, { cents: 30000, termsDays: 0 })
  cancellation = await backend.call<Issued>('cancel_invoice', {
    opId: randomUUID(),
    id: cancelled.id,
    issueDate: dayFromToday(0),
    reason: 'Doppelt erfasst',
  })
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

const documentRow = (id: string) => browser.page.locator(`[data-list="documents"] tr[data-id="${id}"]`)

test.skipIf(NEW_YEARS_DAY)('the issued tab shows states, overdue invoices and cancellations, and filters the overdue ones', async () => {
  const { page } = browser
  await show(page, backend.url, '/rechnungen?tab=irgendwas')
  await documentRow(overdue.id).waitFor()
  expect(await page.getByRole('tab', { name: /Ausgestellt/ }).getAttribute('aria-selected')).toBe('true')

  const overdueRow = await documentRow(overdue.id).innerText()
  expect(overdueRow).toContain('Offen')
  expect(overdueRow).toContain('Überfällig')
  expect(await documentRow(dueToday.id).innerText()).not.toContain('Überfällig')
  const cancelledRow = await documentRow(cancelled.id).innerText()
  expect(cancelledRow).toContain('Storniert')
  expect(cancelledRow).not.toContain('Überfällig')
  const cells = await documentRow(cancellation.id).locator('td').allInnerTexts()
  expect(cells[1]).toBe('Stornorechnung')
  expect(cells[5].trim()).toBe('')
  expect(cells[6]).toBe('\u2212357,00 €')
  expect(cells[7].trim()).toBe('')

  await page.getByText('Nur überfällige').click()
  await expect.poll(() => page.locator('[data-list="documents"] tbody tr[data-id]').count()).toBe(1)
  await documentRow(overdue.id).click()
  await page.waitForURL(`${backend.url}/#/rechnungen/beleg/${overdue.id}`)
})

test('the drafts tab counts and lists drafts; a new draft needs a customer and offers no cancelled job', async () => {
  const { page } = browser
  const cancelledJob = await newJob(backend, customerId)
  await backend.call('change_job_status', { opId: randomUUID(), id: cancelledJob.id, version: cancelledJob.version, to: 'storniert' })
  const openJob = await newJob(backend, customerId)
  await show(page, backend.url, '/rechnungen')
  const draftsTab = page.getByRole('tab', { name: /Entwürfe/ })
  await expect.poll(() => draftsTab.innerText()).toMatch(/Entwürfe\s*0/)
  await draftsTab.click()
  await page.waitForURL(`${backend.url}/#/rechnungen?tab=entwuerfe`)
  await page.getByText('Keine offenen Entwürfe').waitFor()

  const creates = recordCalls(page, 'create_draft')
  await page.getByRole('button', { name: 'Neue Rechnung' }).click()
  const dialog = page.locator('dialog[open]')
  const create = dialog.getByRole('button', { name: 'Entwurf anlegen' })
  await expect.poll(() => dialog.locator('select[name="customer_id"] option').count()).toBe(2)
  expect(await create.isDisabled()).toBe(true)
  const jobOptions = await dialog.locator('select[name="job_id"] option').allInnerTexts()
  expect(jobOptions.some((text) => text.includes(openJob.job_number))).toBe(true)
  expect(jobOptions.some((text) => text.includes(cancelledJob.job_number))).toBe(false)
  expect(jobOptions.find((text) => text.includes(openJob.job_number))).toBe(`${openJob.job_number} · Rita Rechnung · Anfrage`)

  await dialog.locator('select[name="customer_id"]').selectOption(customerId)
  await dialog.locator('select[name="job_id"]').selectOption({ label: jobOptions.find((x) => x.includes(openJob.job_number))! })
  await create.click()
  await page.waitForURL(/#\/rechnungen\/entwurf\/[0-9a-f-]{36}$/)
  expect(creates).toHaveLength(1)
  expect(creates[0].data).toMatchObject({ customer_id: customerId, job_id: openJob.id, service_date: dayFromToday(0), lines: [] })

  await show(page, backend.url, '/rechnungen?tab=entwuerfe')
  const rows = page.locator('[data-list="drafts"] tbody tr[data-id]')
  await expect.poll(() => rows.count()).toBe(1)
  expect(await rows.first().innerText()).toContain(openJob.job_number)
  expect(await page.getByRole('tab', { name: /Entwürfe/ }).innerText()).toMatch(/1/)
})

test('a draft is edited with live totals, refuses invalid input and is issued after completing its job', async () => {
  const { page } = browser
  const job = await newJob(backend, customerId)
  const draft = await backend.call<{ id: string }>('create_draft', {
    opId: randomUUID(),
    data: { customer_id: customerId, job_id: job.id, service_date: dayFromToday(0), lines: [], customer_notes: null, payment_terms_days: null },
  })
  const previews = recordCalls(page, 'preview_draft')
  const updates = recordCalls(page, 'update_draft')
  await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
  await page.getByRole('heading', { name: 'Rechnungsentwurf' }).waitFor()
  await page.getByText(`Auftrag ${job.job_number} ist noch „Anfrage“.`).waitFor()

  // A new draft starts with one empty line.
  const row = (n: number) => page.locator('[data-section="lines"] tbody tr').nth(n)
  expect(await row(0).locator('input[name="quantity"]').inputValue()).toBe('1')
  expect(await row(0).locator('input[name="unit"]').inputValue()).toBe('Stk')
  expect(await row(0).locator('input[name="discount"]').inputValue()).toBe('0')
  expect(await row(0).locator('select[name="tax_code"]').inputValue()).toBe('ust19')
  // Its empty price is marked only once the field was left, and the hint on the totals with it.
  const pending = page.getByText('Summen erscheinen, sobald alle Eingaben gültig sind.')
  const firstPrice = row(0).getByLabel('Einzelpreis')
  await page.getByLabel('Beschreibung Position 1').click()
  await page.keyboard.type('Dellenentfernung')
  expect(await firstPrice.getAttribute('aria-invalid')).toBeNull()
  expect(await firstPrice.getAttribute('class')).not.toContain('input-error')
  expect(await pending.count()).toBe(0)
  await firstPrice.click()
  await page.keyboard.press('Tab')
  expect(await firstPrice.getAttribute('aria-invalid')).toBe('true')
  await pending.waitFor()

  await page.getByLabel('Beschreibung Position 1').fill('Dellenentfernung Motorhaube')
  await row(0).locator('input[name="quantity"]').fill('1,5')
  await row(0).getByLabel('Einzelpreis').fill('1.234,56')
  await row(0).getByLabel('Rabatt').fill('10')
  await expect.poll(() => row(0).locator('[data-cell="net"]').innerText()).toBe('1.666,66 €')
  expect(await page.locator('[data-total="gross"]').innerText()).toBe('1.983,33 €')
  expect(previews.at(-1)!.lines).toEqual([
    { description: 'Dellenentfernung Motorhaube', quantity: '1.5', unit: 'Stk', unit_price: 123456, discount_percent: '10', tax_code: 'ust19' },
  ])

  await page.getByRole('button', { name: 'Position', exact: true }).click()
  await page.getByLabel('Beschreibung Position 2').fill('Versiegelung')
  await row(1).getByLabel('Einzelpreis').fill('50.5')
  await row(1).locator('select[name="tax_code"]').selectOption('ust7')
  await expect.poll(() => row(1).locator('[data-cell="net"]').innerText()).toBe('50,50 €')
  await expect.poll(() => page.locator('[data-block="totals"]').innerText()).toContain('USt 7 % auf 50,50 €')

  // Five fraction digits of a quantity, three of a discount: marked, and no preview is asked.
  for (const [field, text] of [['quantity', '1,23456'], ['discount', '2,555']] as const) {
    const input = row(0).locator(`input[name="${field}"]`)
    // The preview the valid inputs before may still ask for has been asked.
    await pageWaited(page, 400)
    const before = previews.length
    await input.fill(text)
    expect(await input.getAttribute('aria-invalid')).toBe('true')
    await page.getByText('Summen erscheinen, sobald alle Eingaben gültig sind.').waitFor()
    expect(await row(0).locator('[data-cell="net"]').innerText()).toBe('')
    await pageWaited(page, 400)
    expect(previews.length).toBe(before)
    await input.fill(field === 'quantity' ? '1,5' : '2,55')
    expect(await input.getAttribute('aria-invalid')).toBeNull()
  }
  await page.locator('input[name="payment_terms_days"]').fill('-3')
  await page.getByRole('button', { name: 'Speichern' }).click()
  await page.getByText('Bitte die rot markierten Eingaben korrigieren.').waitFor()
  expect(updates).toHaveLength(0)
  await page.locator('input[name="payment_terms_days"]').fill('')

  await page.getByRole('button', { name: 'Auftrag abschließen' }).click()
  await toast(page, `Auftrag ${job.job_number} abgeschlossen`)
  expect(await page.locator('[data-box="job"]').count()).toBe(0)
  // The action that succeeded took the banner of the refused save away.
  expect(await page.locator('main [role="alert"]').count()).toBe(0)

  // Issuing saves the unsaved changes first.
  await page.getByRole('button', { name: 'Ausstellen' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByText('Rechnung ausstellen?').waitFor()
  expect(updates).toHaveLength(1)
  expect(updates[0].data).toMatchObject({ payment_terms_days: null, lines: [{ discount_percent: '2.55' }, { unit_price: 5050 }] })
  await expect.poll(() => dialog.innerText()).toContain('Rechnungsbetrag: ')
  await dialog.getByRole('button', { name: 'Verbindlich ausstellen' }).click()
  await page.waitForURL(/#\/rechnungen\/beleg\/[0-9a-f-]{36}$/)
  const documentId = page.url().split('/').at(-1)!
  await toast(page, /Rechnung RE-\d{4}-\d{5} ausgestellt/)

  // The issued draft is never edited again.
  await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
  await page.waitForURL(`${backend.url}/#/rechnungen/beleg/${documentId}`)
})

test('without an invoicing setup the editor says what is missing and offers nothing to issue', async () => {
  const other = await startBackend()
  const separate = await startBrowser()
  try {
    const { page } = separate
    await setUpWorkspace(page, other.url)
    const customer = await newCustomer(other, 'Nina', 'Neu')
    const draft = await other.call<{ id: string }>('create_draft', {
      opId: randomUUID(),
      data: { customer_id: customer, job_id: null, service_date: null, lines: [], customer_notes: null, payment_terms_days: null },
    })
    const previews = recordCalls(page, 'preview_draft')
    await show(page, other.url, `/rechnungen/entwurf/${draft.id}`)
    const box = page.locator('[data-box="config"]')
    await box.waitFor()
    expect(await box.getByRole('link', { name: 'Firmendaten' }).getAttribute('href')).toBe('#/einstellungen?tab=firma')
    expect(await box.getByRole('link', { name: 'Steuersätze' }).getAttribute('href')).toBe('#/einstellungen?tab=allgemein')
    expect(await page.locator('[data-section="lines"] tbody tr').count()).toBe(0)
    expect(await page.getByRole('button', { name: 'Position', exact: true }).isDisabled()).toBe(true)
    expect(await page.getByRole('button', { name: 'Ausstellen' }).isDisabled()).toBe(true)
    expect(previews).toHaveLength(0)
  } finally {
    await separate.stop()
    await other.stop()
  }
})

test('a template line takes a configured tax code; an invalid input stops issuing; a draft is discarded', async () => {
  const { page } = browser
  await backend.call('update_line_templates', {
    opId: randomUUID(),
    expectedVersion: null,
    templates: { items: [{ key: 'siegel', description: 'Versiegelung', unit: 'Stk', unit_price: 4550, tax_code: 'alt16' }] },
  })
  const draft = await backend.call<{ id: string }>('create_draft', {
    opId: randomUUID(),
    data: { customer_id: customerId, job_id: null, service_date: dayFromToday(0), lines: [], customer_notes: null, payment_terms_days: null },
  })
  const updates = recordCalls(page, 'update_draft')
  await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
  const select = page.getByLabel('Position aus Vorlage einfügen')
  await select.selectOption('siegel')
  const row = page.locator('[data-section="lines"] tbody tr').nth(1)
  expect(await page.getByLabel('Beschreibung Position 2').inputValue()).toBe('Versiegelung')
  expect(await row.getByLabel('Einzelpreis').inputValue()).toBe('45,50')
  expect(await row.locator('select[name="tax_code"]').inputValue()).toBe('ust19')
  expect(await select.inputValue()).toBe('')

  // The new line's empty price is not marked until a save is refused for it.
  const newPrice = page.locator('[data-section="lines"] tbody tr').nth(0).getByLabel('Einzelpreis')
  expect(await newPrice.getAttribute('aria-invalid')).toBeNull()
  await row.getByLabel('Einzelpreis').fill('45,5,0')
  expect(await row.getByLabel('Einzelpreis').getAttribute('aria-invalid')).toBe('true')
  expect(await newPrice.getAttribute('aria-invalid')).toBeNull()
  await page.getByRole('button', { name: 'Ausstellen' }).click()
  await page.getByText('Bitte die rot markierten Eingaben korrigieren.').waitFor()
  expect(await newPrice.getAttribute('aria-invalid')).toBe('true')
  expect(await page.locator('dialog[open]').count()).toBe(0)
  expect(updates).toHaveLength(0)

  await page.getByRole('button', { name: 'Verwerfen' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByText('Der Entwurf wird gelöscht.', { exact: false }).waitFor()
  await dialog.getByRole('button', { name: 'Verwerfen' }).click()
  await page.waitForURL(`${backend.url}/#/rechnungen?tab=entwuerfe`)
  await toast(page, 'Entwurf verworfen')
  const open = await backend.call<{ id: string }[]>('list_drafts')
  expect(open.some((entry) => entry.id === draft.id)).toBe(false)
})

test('an issued document or draft that does not exist shows "not found" with the way back', async () => {
  const { page } = browser
  for (const [path, list] of [
    ['/rechnungen/beleg/kein-beleg', '/rechnungen'],
    [`/rechnungen/beleg/${randomUUID()}`, '/rechnungen'],
    ['/rechnungen/entwurf/kein-entwurf', '/rechnungen?tab=entwuerfe'],
    [`/rechnungen/entwurf/${randomUUID()}`, '/rechnungen?tab=entwuerfe'],
  ]) {
    await show(page, backend.url, path)
    await expect.poll(() => page.locator('h1').innerText()).toBe('Nicht gefunden')
    expect(await page.getByText('Bitte die markierten Felder prüfen.').count()).toBe(0)
    expect(await page.getByRole('alert').count()).toBe(0)
    await page.getByRole('link', { name: 'Zurück zur Liste' }).click()
    await page.waitForURL(`${backend.url}/#${list}`)
  }
})

test('in the window, description cells grow with their text and no line, unit or price is cut', async () => {
  const { page } = browser
  const line = (description: string, unit: string | null) => ({
    description, quantity: '1', unit, unit_price: 9500, discount_percent: '0', tax_code: 'ust19',
  })
  const draft = await backend.call<{ id: string }>('create_draft', {
    opId: randomUUID(),
    data: {
      customer_id: customerId,
      job_id: null,
      service_date: dayFromToday(0),
      lines: [
        line('Ausbeulen ohne Lackieren: Stoßfänger vorne (12 Dellen · 2,5 Std., Aluminium, Klebetechnik)', 'Pauschal'),
        line('Dichtung Motorhaube aus-/einbauen\nEmblem Motorhaube aus-/einbauen', 'Pauschal'),
        line('Clip', 'Stk'),
      ],
      customer_notes: null,
      payment_terms_days: null,
    },
  })
  await page.setViewportSize(WINDOW_VIEWPORT)
  try {
    await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
    const cell = (n: number) => page.getByLabel(`Beschreibung Position ${n}`)
    await cell(3).waitFor()
    const size = (n: number) =>
      cell(n).evaluate((element) => ({ height: element.clientHeight, needed: element.scrollHeight }))
    const one = await size(3)
    for (const n of [1, 2]) {
      const grown = await size(n)
      expect(grown.needed, `line ${n}`).toBeLessThanOrEqual(grown.height)
      expect(grown.height, `line ${n}`).toBeGreaterThanOrEqual(2 * one.height - 20)
    }
    expect(one.needed).toBeLessThanOrEqual(one.height)
    // The description takes the row's spare width: the calculation line wraps to two lines.
    expect(await cell(1).evaluate((element) => element.clientWidth)).toBeGreaterThanOrEqual(300)
    expect((await size(1)).height).toBeLessThan(2.5 * one.height - 20)

    // Typing grows a cell line by line; deleting shrinks it back to one row.
    await cell(3).fill('Clip\nSchraube\nMutter')
    const typed = await size(3)
    expect(typed.needed).toBeLessThanOrEqual(typed.height)
    expect(typed.height).toBeGreaterThan(one.height + 30)
    await cell(3).fill('Clip')
    expect((await size(3)).height).toBe(one.height)

    const units = page.locator('[data-section="lines"] input[name="unit"]')
    for (const fits of await units.evaluateAll((inputs) => inputs.map((input) => input.scrollWidth <= input.clientWidth))) {
      expect(fits).toBe(true)
    }
    // A price shows two decimals once its field is left.
    const price = page.locator('[data-section="lines"] tbody tr').nth(2).getByLabel('Einzelpreis')
    await price.fill('12')
    await price.blur()
    expect(await price.inputValue()).toBe('12,00')
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

test('a line added and not filled in yet leaves the totals to the other lines, without a message until it is marked', async () => {
  const { page } = browser
  const draft = await backend.call<{ id: string }>('create_draft', {
    opId: randomUUID(),
    data: {
      customer_id: customerId,
      job_id: null,
      service_date: dayFromToday(0),
      lines: [{ description: 'Dellenentfernung Dach', quantity: '1', unit: 'Stk', unit_price: 20000, discount_percent: '0', tax_code: 'ust19' }],
      customer_notes: null,
      payment_terms_days: null,
    },
  })
  const previews = recordCalls(page, 'preview_draft')
  await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
  const row = (n: number) => page.locator('[data-section="lines"] tbody tr').nth(n)
  const gross = page.locator('[data-total="gross"]')
  const pending = page.getByText('Summen erscheinen, sobald alle Eingaben gültig sind.')
  await expect.poll(() => gross.innerText()).toBe('238,00 €')
  const asked = previews.length

  await page.getByRole('button', { name: 'Position', exact: true }).click()
  await page.getByLabel('Beschreibung Position 2').click()
  await page.keyboard.type('Versiegelung')
  await expect.poll(() => previews.length).toBeGreaterThan(asked)
  expect(previews.at(-1)!.lines).toHaveLength(1)
  expect(await gross.innerText()).toBe('238,00 €')
  expect(await row(0).locator('[data-cell="net"]').innerText()).toBe('200,00 €')
  expect(await row(1).locator('[data-cell="net"]').innerText()).toBe('')
  expect(await pending.count()).toBe(0)

  // Left empty, its price is marked and the totals wait for it; typed, they count it.
  const price = row(1).getByLabel('Einzelpreis')
  await price.click()
  await page.keyboard.press('Tab')
  await pending.waitFor()
  expect(await gross.count()).toBe(0)
  await price.click()
  await page.keyboard.type('50')
  await expect.poll(() => gross.innerText()).toBe('297,50 €')
  expect(await row(1).locator('[data-cell="net"]').innerText()).toBe('50,00 €')
  expect(await pending.count()).toBe(0)
})

test('at the window\'s smallest size every column of an issued invoice, a draft and the invoice list shows whole in its card', async () => {
  const { page } = browser
  const line = (description: string, unit: string, cents: number, discount = '0', tax = 'ust19') => ({
    description, quantity: '12.5', unit, unit_price: cents, discount_percent: discount, tax_code: tax,
  })
  const lines = [
    line('Ausbeulen ohne Lackieren: Dach (42 Dellen · 6,5 Std., Aluminium, Klebetechnik)', 'Pauschal', 1234567, '10'),
    line('Dichtung Motorhaube aus-/einbauen\nEmblem Motorhaube aus-/einbauen', 'Std.', 9500),
    line('Clip', 'Stk', 125, '0', 'ust7'),
  ]
  const data = { customer_id: customerId, job_id: null, service_date: dayFromToday(0), lines, customer_notes: null, payment_terms_days: null }
  const job = await newJob(backend, customerId)
  await backend.call('change_job_status', { opId: randomUUID(), id: job.id, version: job.version, to: 'abgeschlossen' })
  const issuing = await backend.call<{ id: string; version: number }>('create_draft', { opId: randomUUID(), data: { ...data, job_id: job.id } })
  const issued = await backend.call<Issued>('issue_invoice', { opId: randomUUID(), draftId: issuing.id, version: issuing.version, issueDate: dayFromToday(0) })
  await backend.call('record_payment', {
    opId: randomUUID(),
    input: { document_id: issued.id, amount: 50000, method: 'bank_transfer', received_on: dayFromToday(0), reference: 'Kontoauszug 12', note: null },
  })
  const draft = await backend.call<{ id: string }>('create_draft', { opId: randomUUID(), data })

  await page.setViewportSize(WINDOW_MIN_VIEWPORT)
  try {
    await show(page, backend.url, `/rechnungen/beleg/${issued.id}`)
    const table = page.locator('[data-table="lines"]')
    await table.waitFor()
    await page.locator('[data-section="payments"] li').waitFor()
    expect(await table.locator('tbody tr').count()).toBe(3)
    expect(await hiddenCells(table)).toEqual([])

    await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
    await expect.poll(() => page.locator('[data-section="lines"] [data-cell="net"]').first().innerText()).toBe('138.888,79 €')
    expect(await hiddenCells(page.locator('[data-section="lines"] table'))).toEqual([])

    // The list of the year, with an invoice cancelled and its cancellation among the others.
    await show(page, backend.url, '/rechnungen')
    await documentRow(cancellation.id).waitFor()
    expect(await hiddenCells(page.locator('[data-list="documents"] table'))).toEqual([])
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, expect, test } from 'vitest'
import type { Locator } from 'playwright-core'
import { configureInvoicing } from './invoicing'
import {
  individual,
  nextAnswer,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  withPageClockHeld,
  type Backend,
  type Browser,
} from './harness'

let backend: Backend
let browser: Browser
let customerId: string

interface Job {
  id: string
  job_number: string
  version: number
}
interface CaseRecord {
  job: Job & { status: string }
  calculation_version: number | null
  data: Record<string, unknown>
}

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  const customer = await backend.call<{ id: string }>('create_customer', {
    opId: randomUUID(),
    data: individual('Eva', 'Kalkulation'),
  })
  customerId = customer.id
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

const newJob = () =>
  backend.call<Job>('create_job', { opId: randomUUID(), data: { customer_id: customerId } })
const getCase = (id: string) => backend.call<CaseRecord>('get_case', { id })
const bar = () => browser.page.locator('[data-bar="totals"]')
const entryRows = () => browser.page.locator('[data-table="panels"] tbody tr')
/** Whether a field is marked red. */
const marked = (input: Locator) => input.evaluate((element) => element.classList.contains('input-error'))

async function openCase(job: Job, tab = 'kalkulation'): Promise<void> {
  await show(browser.page, backend.url, `/auftraege/${job.id}?tab=${tab}`)
  await browser.page.getByRole('heading', { name: `Auftrag ${job.job_number}` }).waitFor()
}

test('the starter catalogue is installed from the works tab and ticked into the calculation', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job, 'arbeiten')
  await page.getByText('Noch kein Arbeitskatalog').waitFor()
  await page.getByRole('button', { name: 'Standardkatalog übernehmen' }).click()
  await toast(page, 'Standardkatalog übernommen. Bitte Preise mit dem Stift festlegen.')
  // Linked to no panel yet: the groups without a panel are listed, under the note.
  const note = page.getByText('Keine Bauteile in der Kalkulation. Bitte zuerst Bauteile in der Kalkulation auswählen.')
  await note.waitFor()
  expect(await page.locator('[data-section="work-group"]').count()).toBeGreaterThan(0)
  await page.getByRole('tab', { name: 'Alle Arbeiten anzeigen' }).click()
  expect(await note.count()).toBe(0)
  const firstRow = page.locator('[data-section="work-group"] tbody tr').first()
  await firstRow.click()
  await expect.poll(() => firstRow.getAttribute('class')).toContain('bg-brand-50')

  await firstRow.getByRole('button', { name: /bearbeiten$/ }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByLabel('Preis (netto)').fill('45')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, 'Katalogposition gespeichert')
  await expect.poll(() => page.locator('[data-total="labour"]').innerText()).toBe('45,00 €')
  await page.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, 'Kalkulation gespeichert')
  const saved = await getCase(job.id)
  expect((saved.data.items as { catalog_ref: string | null }[])[0].catalog_ref).toBe(await firstRow.getAttribute('data-key'))
  expect((await backend.call<{ version: number }>('get_work_catalog')).version).toBe(2)
})

test('panels clicked on the sketch are priced, previewed after a pause and saved with revisions', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job)
  const previews = recordCalls(page, 'preview_calculation')

  const roofs = page.getByRole('button', { name: 'Dach', exact: true })
  await expect.poll(() => roofs.count()).toBe(2)
  await roofs.first().click()
  await roofs.nth(1).click()
  await expect.poll(() => entryRows().count()).toBe(1)
  expect(await roofs.nth(1).getAttribute('aria-pressed')).toBe('true')
  await page.getByRole('button', { name: 'Motorhaube', exact: true }).click()
  await page.getByRole('button', { name: 'Stoßfänger vorne' }).click()
  await expect.poll(() => entryRows().allInnerTexts()).toHaveLength(3)

  await expect.poll(() => bar().locator('[data-total="net"]').innerText()).toBe('0,00 €')
  // The preview of the three panels has been asked for; no other is due until the next edit.
  await expect.poll(() => (previews.at(-1)?.data as { panels: unknown[] } | undefined)?.panels.length).toBe(3)
  const before = previews.length
  const price = page.getByLabel('Preis (netto)')
  await price.fill('')
  // The number is typed within the preview's delay, however slowly the page takes the keys.
  await withPageClockHeld(page, () => price.pressSequentially('250', { delay: 30 }))
  await expect.poll(() => bar().locator('[data-total="net"]').innerText()).toBe('250,00 €')
  // One preview for the pause after the whole number, not one per keystroke.
  expect(previews.length - before).toBe(1)

  await page.getByLabel('Dellenentfernung €/Std.').fill('95')
  await entryRows().nth(1).click()
  await page.getByRole('tab', { name: 'Zeit', exact: true }).click()
  await page.getByLabel('Zeit', { exact: true }).fill('2')
  await page.getByLabel('Anzahl Dellen (optional)').fill('12')
  await expect.poll(() => bar().locator('[data-total="net"]').innerText()).toBe('440,00 €')
  expect(await entryRows().nth(1).innerText()).toContain('12 Dellen · 2 STD')

  await bar().getByRole('button', { name: 'Speichern' }).click()
  await toast(page, 'Kalkulation gespeichert')
  await bar().getByRole('button', { name: 'Gespeichert' }).waitFor()
  const saved = await getCase(job.id)
  expect(saved.calculation_version).toBe(1)
  expect((saved.data.panels as { panel: string }[]).map((p) => p.panel)).toEqual([
    'dach',
    'motorhaube',
    'stossfaenger_vorne',
  ])

  await page.getByRole('tab', { name: 'Rechnungen & Verlauf' }).click()
  await expect
    .poll(() => page.locator('[data-section="revisions"] tbody tr').allInnerTexts())
    .toEqual([expect.stringContaining('440,00 €')])
})

test('saving over a calculation changed elsewhere shows the conflict and keeps the edits', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job)
  await page.getByRole('button', { name: 'Heckklappe / Kofferraumdeckel' }).click()
  await bar().getByRole('button', { name: 'Speichern' }).click()
  await bar().getByRole('button', { name: 'Gespeichert' }).waitFor()

  const stored = await getCase(job.id)
  await backend.call('save_calculation', {
    opId: randomUUID(),
    jobId: job.id,
    expectedVersion: stored.calculation_version,
    data: stored.data,
  })
  await page.getByLabel('Preis (netto)').fill('99')
  await bar().getByRole('button', { name: 'Speichern' }).click()
  await page
    .getByRole('alert')
    .filter({ hasText: 'Der Datensatz wurde inzwischen geändert. Bitte neu laden und erneut bearbeiten.' })
    .waitFor()
  expect(await bar().getByRole('button', { name: 'Speichern' }).isEnabled()).toBe(true)
  expect(await page.getByLabel('Preis (netto)').inputValue()).toBe('99,00')
})

test('leaving with unsaved changes asks first; "Abbrechen" stays, "Verwerfen und verlassen" leaves', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job)
  await page.getByRole('button', { name: 'Tür vorne links', exact: true }).click()
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Kunden' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByText('Ungespeicherte Änderungen', { exact: true }).waitFor()
  await dialog.getByRole('button', { name: 'Abbrechen' }).click()
  expect(page.url()).toContain(`/auftraege/${job.id}`)
  expect(await entryRows().count()).toBe(1)

  await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Kunden' }).click()
  await page.locator('dialog[open]').getByRole('button', { name: 'Verwerfen und verlassen' }).click()
  await page.waitForURL(/#\/kunden$/)
  expect((await getCase(job.id)).calculation_version).toBeNull()
})

test('a link to another tab of the case shown opens that tab in the same page', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job, 'info')
  const selected = () => page.getByRole('tab', { selected: true }).innerText()
  await expect.poll(selected).toContain('Info')

  await page.evaluate((id) => {
    location.hash = `#/auftraege/${id}?tab=fotos`
  }, job.id)
  await expect.poll(selected).toContain('Fotos')
  await page.getByText('Keine Fotos vorhanden').waitFor()
  await page.getByRole('tab', { name: 'Info' }).click()
  await expect.poll(() => page.url()).toMatch(/\?tab=info$/)
  await page.locator('input[name="claim_number"]').waitFor()
})

test('a status change from the case view, and a cancelled job is read-only', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job, 'info')
  await page.getByRole('button', { name: '→ Besichtigung' }).click()
  await toast(page, 'Status: Besichtigung')
  await expect.poll(async () => (await getCase(job.id)).job.status).toBe('besichtigung')

  await page.locator('input[name="claim_number"]').fill('S-1')
  expect(await page.getByRole('button', { name: '→ Kalkulation' }).isDisabled()).toBe(true)
  expect(await page.getByRole('button', { name: 'Stornieren' }).isDisabled()).toBe(false)
  await page.getByRole('button', { name: 'Auftragsdaten speichern' }).click()
  await toast(page, 'Auftragsdaten gespeichert')

  await page.getByRole('button', { name: 'Stornieren' }).click()
  await page.locator('dialog[open]').getByRole('button', { name: 'Auftrag stornieren' }).click()
  await toast(page, 'Status: Storniert')
  await expect.poll(() => page.locator('input[name="claim_number"]').isDisabled()).toBe(true)
  expect(await page.getByRole('button', { name: 'Auftragsdaten speichern' }).count()).toBe(0)

  await page.getByRole('tab', { name: 'Kalkulation' }).click()
  await page.getByText('Der Auftrag ist storniert. Die Kalkulation kann nicht mehr geändert werden.').waitFor()
  await page.getByRole('button', { name: 'Dach', exact: true }).first().click()
  expect(await entryRows().count()).toBe(0)
  expect(await bar().getByRole('button').count()).toBe(0)
})

test('an invoice draft is made from a changed calculation: saved first, then opened', async () => {
  const { page } = browser
  await backend.call('update_invoicing_config', {
    opId: randomUUID(),
    expectedVersion: null,
    config: {
      issuer: {
        name: 'Muster Dellentechnik',
        street: 'Hauptstr. 1',
        postal_code: '12345',
        city: 'Musterstadt',
        country_code: 'DE',
        tax_number: '12/345/67890',
      },
      tax_codes: [
        { code: 'ust19', label: 'USt 19 %', rate_percent: '19', treatment: 'taxable', invoice_note: null },
      ],
      tax_rounding: 'per_tax_code_total',
      invoice_series: { series: 'RE', prefix: 'RE-', width: 5, yearly_reset: true },
      cancellation_series: { series: 'ST', prefix: 'ST-', width: 5, yearly_reset: true },
      payment_terms_days: 14,
    },
  })
  const job = await newJob()
  await openCase(job)
  const draftButton = bar().getByRole('button', { name: 'Rechnung aus Kalkulation' })
  expect(await draftButton.isDisabled()).toBe(true)
  await page.getByRole('button', { name: 'Motorhaube', exact: true }).click()
  await page.getByLabel('Preis (netto)').fill('180')
  await expect.poll(() => draftButton.isEnabled()).toBe(true)
  await draftButton.click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByText('Rechnungsentwurf aus Kalkulation').waitFor()
  expect(await dialog.locator('select[name="tax_code"]').inputValue()).toBe('ust19')
  expect((await getCase(job.id)).calculation_version).toBe(1)
  await dialog.getByRole('button', { name: 'Entwurf erstellen' }).click()
  await page.waitForURL(/#\/rechnungen\/entwurf\/[0-9a-f-]{36}$/)
  expect(await page.locator('dialog[open]').count()).toBe(0)
  const draftId = page.url().split('/').at(-1)
  const drafts = await backend.call<{ id: string; job_id: string }[]>('list_drafts')
  expect(drafts.find((d) => d.id === draftId)?.job_id).toBe(job.id)
})

test('a toast stands above the totals bar, whose buttons stay clickable while it shows', async () => {
  const { page } = browser
  if ((await backend.call('get_invoicing_config')) === null) await configureInvoicing(backend)
  const job = await newJob()
  await openCase(job)
  await page.getByRole('button', { name: 'Motorhaube', exact: true }).click()
  await page.getByLabel('Preis (netto)').fill('180')
  // With a panel entry the works tab lists that panel's works and no note.
  await page.getByRole('tab', { name: 'Arbeiten', exact: true }).click()
  await page.getByRole('heading', { name: 'Motorhaube', exact: true }).waitFor()
  expect(await page.getByText('Keine Bauteile in der Kalkulation.', { exact: false }).count()).toBe(0)

  // The page's clock stands still while the toast is looked at and the bar's button pressed: a
  // slow computer takes longer for these steps than the toast stays.
  await withPageClockHeld(page, async () => {
    await bar().getByRole('button', { name: 'Speichern' }).click()
    const notice = page.locator('[data-host="toasts"] > div').filter({ hasText: 'Kalkulation gespeichert' })
    await notice.waitFor()
    const toastBox = (await page.locator('[data-host="toasts"]').boundingBox())!
    const barBox = (await bar().boundingBox())!
    expect(toastBox.y + toastBox.height).toBeLessThanOrEqual(barBox.y)
    // What lies under the middle of each button of the bar is that button.
    for (const name of ['Gespeichert', 'Rechnung aus Kalkulation']) {
      const button = bar().getByRole('button', { name })
      const hit = await button.evaluate((element) => {
        const box = element.getBoundingClientRect()
        return element.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2))
      })
      expect(hit, name).toBe(true)
    }
    await bar().getByRole('button', { name: 'Rechnung aus Kalkulation' }).click()
    await page.locator('dialog[open]').getByText('Rechnungsentwurf aus Kalkulation').waitFor()
    // A toast over the button would have had to go before the click could reach it.
    expect(await notice.isVisible(), 'the toast stands while its button is clicked').toBe(true)
    await page.locator('dialog[open]').getByRole('button', { name: 'Abbrechen' }).click()
  })

  // Without the bar the stack stands in the corner again.
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Kunden' }).click()
  await page.waitForURL(/#\/kunden$/)
  expect(await page.locator('[data-host="toasts"]').evaluate((element) => getComputedStyle(element).bottom)).toBe('16px')
})

test('a new part or work row is marked blank only once it was left, or after a failed save', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job, 'teile')
  await page.getByRole('button', { name: 'Hinzufügen' }).click()
  const name = page.getByLabel('Bezeichnung').last()
  await name.waitFor()
  expect(await marked(name)).toBe(false)
  await name.focus()
  await page.getByLabel('Teilenummer').focus()
  expect(await marked(name)).toBe(true)
  await name.fill('Clip')
  expect(await marked(name)).toBe(false)

  await page.getByRole('tab', { name: 'Arbeiten', exact: true }).click()
  await page.getByRole('button', { name: 'Manuell hinzufügen' }).click()
  const description = page.locator('[data-section="manual-items"]').getByLabel('Beschreibung')
  expect(await marked(description)).toBe(false)
  await bar().getByRole('button', { name: 'Speichern' }).click()
  await expect.poll(() => marked(description)).toBe(true)
  expect((await getCase(job.id)).calculation_version).toBeNull()
})

test('facts typed on the Info tab outlive a tab switch and are asked for on leaving, unless saved or unchanged', async () => {
  const { page } = browser
  const job = await newJob()
  await openCase(job, 'info')
  const insurer = page.locator('input[name="insurance_company"]')
  const claim = page.locator('input[name="claim_number"]')
  await insurer.click()
  await page.keyboard.type('Allianz')
  await claim.click()
  await page.keyboard.type('S-4711')
  await page.getByRole('tab', { name: 'Kalkulation', exact: true }).click()
  await page.getByRole('button', { name: 'Tür vorne links', exact: true }).waitFor()
  await page.getByRole('tab', { name: 'Info', exact: true }).click()
  expect([await insurer.inputValue(), await claim.inputValue()]).toEqual(['Allianz', 'S-4711'])

  const sidebar = page.getByRole('navigation', { name: 'Hauptnavigation' })
  await sidebar.getByRole('link', { name: 'Kunden' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog
    .getByText('Die Auftragsdaten enthalten ungespeicherte Änderungen. Diese gehen beim Verlassen verloren.')
    .waitFor()
  expect(await dialog.getByText('Die Kalkulation', { exact: false }).count()).toBe(0)
  await dialog.getByRole('button', { name: 'Abbrechen' }).click()
  expect(page.url()).toContain(`/auftraege/${job.id}`)
  expect(await claim.inputValue()).toBe('S-4711')

  // Saved facts ask nothing.
  await page.getByRole('button', { name: 'Auftragsdaten speichern' }).click()
  await toast(page, 'Auftragsdaten gespeichert')
  const saved = await backend.call<Record<string, unknown>>('get_job', { id: job.id })
  expect([saved.insurance_company, saved.claim_number]).toEqual(['Allianz', 'S-4711'])
  await sidebar.getByRole('link', { name: 'Kunden' }).click()
  await page.waitForURL(/#\/kunden$/)
  expect(await page.locator('dialog[open]').count()).toBe(0)

  // Typed and taken back is unchanged: the back link leaves without a question.
  await openCase(job, 'info')
  await claim.click()
  await page.keyboard.press('End')
  await page.keyboard.type('9')
  await page.keyboard.press('Backspace')
  await page.getByRole('link', { name: 'Zurück' }).click()
  await page.waitForURL(/#\/auftraege$/)
  expect(await page.locator('dialog[open]').count()).toBe(0)
})

test('a new blank row leaves the totals bar to the other rows, without a message until it is marked', async () => {
  const { page } = browser
  const job = await newJob()
  const stored = await getCase(job.id)
  const part = { section: 'parts', code: null, description: 'Clip', panel: null, quantity: '2', unit_price: 625, catalog_ref: null }
  await backend.call('save_calculation', {
    opId: randomUUID(),
    jobId: job.id,
    expectedVersion: null,
    data: { ...stored.data, items: [part] },
  })
  const answered = () => nextAnswer(page, 'preview_calculation')
  const message = () => bar().getByText('Bitte die markierten Felder prüfen.')
  await openCase(job, 'teile')

  let preview = answered()
  await page.getByRole('button', { name: 'Hinzufügen' }).click()
  expect((await preview).ok()).toBe(true)
  const name = page.getByLabel('Bezeichnung').last()
  expect(await marked(name)).toBe(false)
  expect(await message().count()).toBe(0)
  expect(await bar().innerText()).toContain('Teile 12,50 €')
  expect(await bar().locator('[data-total="net"]').innerText()).toBe('12,50 €')

  preview = answered()
  await page.getByRole('tab', { name: 'Arbeiten', exact: true }).click()
  await page.getByRole('button', { name: 'Manuell hinzufügen' }).click()
  expect((await preview).ok()).toBe(true)
  const manual = page.locator('[data-section="manual-items"]')
  const work = manual.getByLabel('Beschreibung')
  expect(await marked(work)).toBe(false)
  expect(await message().count()).toBe(0)

  // Left blank, the row is marked, and the bar says so; named, both go again.
  await work.click()
  await manual.getByLabel('Leit-Nr').click()
  await message().waitFor()
  expect(await marked(work)).toBe(true)
  expect(await bar().locator('[data-total="net"]').innerText()).toBe('12,50 €')
  await work.click()
  await page.keyboard.type('Leiste ab- und anbauen')
  await message().waitFor({ state: 'detached' })
  expect(await marked(work)).toBe(false)
})

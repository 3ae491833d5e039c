import { randomUUID } from 'node:crypto'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  dayOfCurrentMonth,
  holdCalls,
  nextAnswer,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing, dayFromToday, issueInvoice, newCustomer, type Issued } from './invoicing'

let backend: Backend
let browser: Browser
let invoice: Issued
const files = mkdtempSync(join(tmpdir(), 'kestrulan-exports-files-'))

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  rmSync(files, { recursive: true, force: true })
})

interface StoredMapping {
  mapping: {
    revenue_account_by_tax_code: Record<string, string>
    receivables_account: string
    payment_account_by_method: Record<string, string>
  }
  version: number
}

const exportCard = () => browser.page.locator('[data-section="export"]')
const mappingForm = () => browser.page.locator('[data-section="account-mapping"]')
const createButton = () => exportCard().getByRole('button', { name: 'Export erstellen und speichern' })
const tiles = () =>
  exportCard()
    .locator('[data-tile]')
    .evaluateAll((nodes) => nodes.map((node) => (node as HTMLElement).innerText.replace(/\s+/g, ' ').trim()))

async function preview(): Promise<void> {
  const previews = recordCalls(browser.page, 'preview_export')
  await exportCard().getByRole('button', { name: 'Vorschau' }).click()
  await expect.poll(() => previews.length).toBe(1)
  await expect.poll(() => exportCard().getByRole('button', { name: 'Vorschau' }).isEnabled()).toBe(true)
}

test('an empty month previews to zero rows: no mapping is a warning, the create button stays off', async () => {
  const { page } = browser
  await show(page, backend.url, '/buchhaltung')
  await page.getByText('Noch keine Exporte.').waitFor()
  expect(await exportCard().locator('input[name="period_from"]').inputValue()).toBe(dayOfCurrentMonth(1))
  expect(await exportCard().locator('input[name="period_to"]').inputValue()).toBe(dayFromToday(0))
  expect(await page.getByText('kein DATEV-Importformat', { exact: true }).evaluate((n) => n.tagName)).toBe('STRONG')

  await preview()
  expect(await tiles()).toEqual(['Zeilen 0', 'Belege 0', 'Belege brutto 0,00 €', 'Zahlungen (0) 0,00 €'])
  expect(await exportCard().locator('[data-list="warnings"]').innerText()).toBe(
    'Keine Kontenzuordnung hinterlegt. Kontospalten bleiben leer.',
  )
  expect(await exportCard().locator('[data-table="by-tax-code"]').count()).toBe(0)
  expect(await createButton().isDisabled()).toBe(true)

  // A period that ends before it starts is refused by the backend; the edit took the last
  // preview away, and none takes its place.
  await exportCard().locator('input[name="period_from"]').fill(dayFromToday(1))
  await exportCard().getByRole('button', { name: 'Vorschau' }).click()
  await page.getByRole('alert').getByText('Bitte die markierten Felder prüfen.').waitFor()
  expect(await tiles()).toEqual([])
})

test('a preview answered after the period was edited shows neither its rows nor its failure', async () => {
  const { page } = browser
  await show(page, backend.url, '/buchhaltung')
  const from = exportCard().locator('input[name="period_from"]')
  const previewButton = exportCard().getByRole('button', { name: 'Vorschau' })
  await previewButton.waitFor()
  // A period the backend refuses, whose answer is held back until the period was edited.
  await from.fill(dayFromToday(1))
  const previews = await holdCalls(page, 'preview_export')
  const answered = nextAnswer(page, 'preview_export')
  try {
    await previewButton.click()
    await from.fill(dayOfCurrentMonth(1))
    await previews.release()
  } finally {
    await previews.stop()
  }
  expect((await answered).ok()).toBe(false)
  await expect.poll(() => previewButton.isEnabled()).toBe(true)
  expect(await page.getByRole('alert').count()).toBe(0)
  expect(await tiles()).toEqual([])

  await preview()
  expect(await tiles()).toEqual(['Zeilen 0', 'Belege 0', 'Belege brutto 0,00 €', 'Zahlungen (0) 0,00 €'])
  expect(await page.getByRole('alert').count()).toBe(0)
})

test('the account mapping is saved without cleared accounts, and a missing revenue account blocks the export', async () => {
  const { page } = browser
  await configureInvoicing(backend)
  const customerId = await newCustomer(backend, 'Paul', 'Export')
  invoice = await issueInvoice(backend, customerId, { cents: 20000 })
  const updates = recordCalls(page, 'update_account_mapping')
  await show(page, backend.url, '/buchhaltung')
  const form = mappingForm()
  await form.locator('input[name="revenue_account_ust7"]').waitFor()
  const labels = await form.locator('label .label').allInnerTexts()
  expect(labels).toEqual([
    'Forderungskonto',
    'Erlöskonto: USt 19 %',
    'Erlöskonto: USt 7 %',
    'Konto Zahlungsart: Bar',
    'Konto Zahlungsart: Überweisung',
    'Konto Zahlungsart: Karte (externes Terminal)',
    'Konto Zahlungsart: Sonstige',
  ])
  await form.locator('input[name="receivables_account"]').fill('1400')
  await form.locator('input[name="revenue_account_ust7"]').fill('8300')
  await form.locator('input[name="payment_account_bank_transfer"]').fill('1200')
  await form.locator('input[name="payment_account_cash"]').fill('   ')
  await form.getByRole('button', { name: 'Kontenzuordnung speichern' }).click()
  await toast(page, 'Kontenzuordnung gespeichert')
  expect(updates[0]).toMatchObject({
    expectedVersion: null,
    mapping: {
      receivables_account: '1400',
      revenue_account_by_tax_code: { ust7: '8300' },
      payment_account_by_method: { bank_transfer: '1200' },
    },
  })

  await exportCard().locator('input[name="period_from"]').fill(dayFromToday(-1))
  await preview()
  expect(await tiles()).toEqual(['Zeilen 1', 'Belege 1', 'Belege brutto 238,00 €', 'Zahlungen (0) 0,00 €'])
  const cells = await exportCard().locator('[data-table="by-tax-code"] tbody td').allInnerTexts()
  expect(cells).toEqual(['ust19', '19 %', '200,00 €', '38,00 €', '238,00 €'])
  expect(await exportCard().locator('[data-list="errors"]').innerText()).toBe(
    `Kein Erlöskonto für Steuerschlüssel „ust19“ – ${invoice.document_number}`,
  )
  expect(await createButton().isDisabled()).toBe(true)

  // The second save sends the kept version; clearing an account drops it from the mapping.
  await form.locator('input[name="revenue_account_ust19"]').fill('8400')
  await form.locator('input[name="revenue_account_ust7"]').fill('')
  await form.getByRole('button', { name: 'Kontenzuordnung speichern' }).click()
  await expect.poll(() => updates.length).toBe(2)
  await expect
    .poll(async () => (await backend.call<StoredMapping>('get_account_mapping')).mapping.revenue_account_by_tax_code)
    .toEqual({ ust19: '8400' })
  expect(updates[1].expectedVersion).toBe(1)
  expect(updates[0].opId).not.toBe(updates[1].opId)
})

test('an export is created and saved; a repeat needs the confirmation and is saved from the history', async () => {
  const { page } = browser
  await show(page, backend.url, '/buchhaltung')
  await preview()
  expect(await exportCard().locator('[data-list="errors"]').count()).toBe(0)
  const target = join(files, 'buchungen.csv')
  await backend.call('test.queue_dialog', { paths: [target] })
  await createButton().click()
  await toast(page, 'Export erstellt (1 Zeilen)')
  await toast(page, `Gespeichert: ${target}`)
  const csv = readFileSync(target, 'utf8')
  expect(csv).toContain(invoice.document_number)
  expect(csv).toContain('8400')
  const history = page.locator('[data-section="history"] [data-row="export"]')
  await expect.poll(() => history.count()).toBe(1)
  expect(await tiles()).toEqual([])
  expect(await createButton().isDisabled()).toBe(true)

  // The same period again: the records were exported before.
  await preview()
  const confirm = exportCard().getByText('Ich bestätige, dass bereits exportierte Belege erneut exportiert werden.')
  expect(await exportCard().locator('[data-list="warnings"]').innerText()).toBe(
    'Belege wurden bereits exportiert (1 earlier export(s))',
  )
  expect(await createButton().isDisabled()).toBe(true)
  await confirm.click()
  expect(await createButton().isEnabled()).toBe(true)
  await preview()
  expect(await exportCard().locator('input[name="confirm_reexport"]').isChecked()).toBe(false)
  expect(await createButton().isDisabled()).toBe(true)
  await confirm.click()

  // Cancelling the save dialog keeps the export, which the history saves later.
  const executes = recordCalls(page, 'execute_export')
  await backend.call('test.queue_dialog', { cancel: true })
  await createButton().click()
  await expect.poll(() => history.count()).toBe(2)
  await toast(page, 'Export erstellt (1 Zeilen)')
  expect(executes[0].request).toMatchObject({ confirm_reexport: true, include_payments: true })
  const newest = history.filter({ hasText: 'Erneuter Export' })
  expect(await newest.count()).toBe(1)
  const again = join(files, 'erneut.csv')
  await backend.call('test.queue_dialog', { paths: [again] })
  await newest.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, `Gespeichert: ${again}`)
  expect(readFileSync(again, 'utf8')).toBe(csv)
})

test('an edit of the period or of the payments box takes the preview away, so only a request previewed is exported', async () => {
  const { page } = browser
  await show(page, backend.url, '/buchhaltung')
  const payments = exportCard().getByText('Zahlungen einschließen')
  const from = exportCard().locator('input[name="period_from"]')
  for (const edit of [() => payments.click(), () => from.fill(dayOfCurrentMonth(1) === dayFromToday(0) ? dayFromToday(-1) : dayFromToday(0))]) {
    await preview()
    expect(await tiles()).not.toEqual([])
    await confirmIfAsked()
    expect(await createButton().isEnabled()).toBe(true)
    await edit()
    expect(await tiles()).toEqual([])
    expect(await createButton().isDisabled()).toBe(true)
  }
})

/** Ticks the confirmation of a repeated export when the preview asks for it. */
async function confirmIfAsked(): Promise<void> {
  const confirm = exportCard().locator('input[name="confirm_reexport"]')
  if ((await confirm.count()) > 0) await exportCard().getByText('Ich bestätige, dass bereits exportierte Belege erneut exportiert werden.').click()
}

test('the settings tab shows the notice with its way to the page and keeps accounts of removed tax codes', async () => {
  const { page } = browser
  const stored = await backend.call<StoredMapping>('get_account_mapping')
  await backend.call('update_account_mapping', {
    opId: randomUUID(),
    expectedVersion: stored.version,
    mapping: { ...stored.mapping, revenue_account_by_tax_code: { ust19: '8400', alt16: '8310' } },
  })
  const updates = recordCalls(page, 'update_account_mapping')
  await show(page, backend.url, '/einstellungen?tab=buchhaltung')
  const notice = page.locator('[data-section="accounting-notice"]')
  await notice.getByText('DATEV-Export', { exact: true }).waitFor()
  const form = mappingForm()
  await expect.poll(() => form.locator('input[name="revenue_account_ust19"]').inputValue()).toBe('8400')
  expect(await form.locator('input[name="receivables_account"]').inputValue()).toBe('1400')
  expect(await form.locator('input[name="revenue_account_alt16"]').count()).toBe(0)
  // An emptied receivables account is sent as the empty text, which the backend refuses.
  await form.locator('input[name="receivables_account"]').fill('')
  await form.getByRole('button', { name: 'Kontenzuordnung speichern' }).click()
  await form.locator('label', { hasText: 'Forderungskonto' }).getByText('Ungültige Eingabe').waitFor()
  expect(updates[0].mapping).toMatchObject({ receivables_account: '' })

  await form.locator('input[name="receivables_account"]').fill('1410')
  await form.getByRole('button', { name: 'Kontenzuordnung speichern' }).click()
  await toast(page, 'Kontenzuordnung gespeichert')
  expect(updates[1].mapping).toEqual({
    revenue_account_by_tax_code: { ust19: '8400', alt16: '8310' },
    receivables_account: '1410',
    payment_account_by_method: { bank_transfer: '1200' },
  })
  expect(await form.getByText('Ungültige Eingabe').count()).toBe(0)

  await notice.getByRole('link', { name: 'Buchhaltung' }).click()
  await page.getByRole('heading', { level: 1, name: 'Buchhaltung' }).waitFor()
})

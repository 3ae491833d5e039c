import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  holdFirstCall,
  pageCaughtUp,
  recordCalls,
  setUpWorkspace,
  show,
  showLoaded,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing } from './invoicing'

let backend: Backend
let browser: Browser

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  await configureInvoicing(backend)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

interface StoredConfig {
  config: { invoice_series: { series: string }; cancellation_series: { series: string; prefix: string }; invoice_text?: string | null }
  version: number
}

test('the number series show their first numbers and share or split their counter', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=vorlagen')
  const form = page.locator('[data-section="series"]')
  const example = form.getByTestId('series-example')
  const year = new Date().getFullYear()
  await expect.poll(() => example.textContent()).toBe(`Beispiel: RE-${year}-00001 / ST-${year}-00001`)
  await form.getByText('Jährlich neu beginnen').first().click()
  await expect.poll(() => example.textContent()).toBe(`Beispiel: RE-00001 / ST-${year}-00001`)

  // One shared counter: the cancellations count in the invoices' series.
  await form.getByText('Rechnungen und Stornorechnungen teilen sich einen fortlaufenden Zähler').click()
  await form.getByRole('button', { name: 'Nummernkreise speichern' }).click()
  await toast(page, 'Nummernkreise gespeichert')
  let stored = await backend.call<StoredConfig>('get_invoicing_config')
  expect(stored.config.cancellation_series.series).toBe('RE')

  // Apart again while both carry one name: the cancellations get a series of their own.
  await page.reload()
  await expect.poll(() => form.locator('input[name="shared_counter"]').isChecked()).toBe(true)
  await form.getByText('Rechnungen und Stornorechnungen teilen sich einen fortlaufenden Zähler').click()
  await form.getByRole('button', { name: 'Nummernkreise speichern' }).click()
  await expect.poll(async () => (await backend.call<StoredConfig>('get_invoicing_config')).version).toBe(stored.version + 1)
  stored = await backend.call<StoredConfig>('get_invoicing_config')
  expect(stored.config.cancellation_series.series).toBe('RE-storno')
})

test('the invoice closing text goes with the invoicing configuration, the estimate note with the documents', async () => {
  const { page } = browser
  await showLoaded(page, backend.url, '/einstellungen?tab=vorlagen', ['get_document_settings', 'get_invoicing_config'])
  const card = page.locator('[data-section="doc-texts"]')
  await card.locator('textarea[name="document_text"]').fill('Gültig 30 Tage.')
  await card.getByRole('button', { name: 'Text speichern' }).click()
  await toast(page, 'Dokumenttext gespeichert')
  await card.getByRole('tab', { name: 'Rechnung' }).click()
  await card.locator('textarea[name="document_text"]').fill('Vielen Dank für Ihren Auftrag.')
  await card.getByRole('button', { name: 'Text speichern' }).click()
  await toast(page, 'Rechnungstext gespeichert')
  const documents = await backend.call<{ settings: { estimate_note: string | null } }>('get_document_settings')
  expect(documents.settings.estimate_note).toBe('Gültig 30 Tage.')
  const stored = await backend.call<StoredConfig>('get_invoicing_config')
  expect(stored.config.invoice_text).toBe('Vielen Dank für Ihren Auftrag.')
})

test('a text is saved once however often "Text speichern" is pressed while its save runs', async () => {
  const { page } = browser
  await showLoaded(page, backend.url, '/einstellungen?tab=vorlagen', ['get_document_settings', 'get_invoicing_config'])
  const card = page.locator('[data-section="doc-texts"]')
  const save = card.getByRole('button', { name: 'Text speichern' })
  const saves = recordCalls(page, 'update_document_settings')
  const held = await holdFirstCall(page, 'update_document_settings')
  try {
    await card.locator('textarea[name="document_text"]').fill('Angebot freibleibend.')
    await save.click()
    await held.made()
    expect(await save.isDisabled()).toBe(true)
    // A disabled button takes no press; one that takes it sends the version the first save replaces.
    await save.click({ force: true })
    await held.release()
    await toast(page, 'Dokumenttext gespeichert')
    await pageCaughtUp(page)
  } finally {
    await held.stop()
  }
  expect(saves).toHaveLength(1)
  expect(await save.isEnabled()).toBe(true)
  expect(await card.getByRole('alert').count()).toBe(0)
  const stored = await backend.call<{ settings: { estimate_note: string | null } }>('get_document_settings')
  expect(stored.settings.estimate_note).toBe('Angebot freibleibend.')
})

test('"Standard" restores only the text of the chosen reminder level, and the levels are saved', async () => {
  const { page } = browser
  await showLoaded(page, backend.url, '/einstellungen?tab=vorlagen', ['get_reminder_settings'])
  const card = page.locator('[data-section="reminders"]')
  await card.getByRole('tab', { name: '1. Mahnung' }).click()
  const text = card.locator('textarea[name="reminder_text"]')
  const builtIn = await text.inputValue()
  expect(builtIn).not.toBe('')
  await card.getByLabel('Mahngebühr').fill('5')
  await text.fill('Eigener Text')
  await card.getByRole('button', { name: 'Standard' }).click()
  expect(await text.inputValue()).toBe(builtIn)
  await card.getByRole('button', { name: 'Mahnwesen speichern' }).click()
  await toast(page, 'Mahnwesen gespeichert')
  const stored = await backend.call<{ settings: Record<string, { fee: number; text: string }> }>('get_reminder_settings')
  expect(stored.settings.first).toMatchObject({ fee: 500, text: builtIn })
  expect(stored.settings.reminder.fee).toBe(0)
})

test('line templates are added and saved; the draft default tax is sent as null', async () => {
  const { page } = browser
  await showLoaded(page, backend.url, '/einstellungen?tab=vorlagen', ['get_invoicing_config', 'get_line_templates'])
  const card = page.locator('[data-section="line-templates"]')
  await card.getByText('Noch keine Zeilenvorlagen.').waitFor()
  const saves = recordCalls(page, 'update_line_templates')
  await card.getByRole('button', { name: 'Vorlage', exact: true }).click()
  const row = card.locator('[data-row="line-template"]')
  await row.locator('input[name="template_description"]').fill('Leihwagen pro Tag')
  await row.locator('input[name="template_unit"]').fill('Tag')
  await row.getByLabel('Preis netto').fill('35')
  expect(await row.locator('select[name="template_tax"]').inputValue()).toBe('ust19')
  await row.locator('select[name="template_tax"]').selectOption({ label: 'Standard des Entwurfs' })
  await card.getByRole('button', { name: 'Zeilenvorlagen speichern' }).click()
  await toast(page, 'Zeilenvorlagen gespeichert')
  expect(saves[0]).toMatchObject({
    expectedVersion: null,
    templates: { items: [{ description: 'Leihwagen pro Tag', unit: 'Tag', unit_price: 3500, tax_code: null }] },
  })
})

import { createHash } from 'node:crypto'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { writeImage } from './images'
import { configureInvoicing } from './invoicing'
import {
  answerFirstCallLast,
  bounded,
  holdFirstCall,
  nextAnswer,
  pageCaughtUp,
  pageWaited,
  recordCalls,
  setUpWorkspace,
  show,
  showLoaded,
  startBackend,
  startBrowser,
  toast,
  withPageClockHeld,
  type Backend,
  type Browser,
} from './harness'

let backend: Backend
let browser: Browser
const files = mkdtempSync(join(tmpdir(), 'kestrulan-settings-files-'))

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

interface StoredConfig {
  config: { issuer: Record<string, unknown> & { bank: Record<string, unknown> | null } } & Record<string, unknown>
  version: number
}

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
)

test.each([
  ['rechnung', 'Firma'],
  ['kalkulation', 'Basispreis & Katalog'],
  ['dokumente', 'Vorlagen'],
  ['unbekannt', 'Firma'],
])('the query tab %s opens %s', async (query, label) => {
  const { page } = browser
  await show(page, backend.url, `/einstellungen?tab=${query}`)
  const tabs = page.getByRole('tablist', { name: 'Einstellungen' })
  await expect.poll(async () => (await tabs.getByRole('tab', { selected: true }).textContent())?.trim()).toBe(label)
})

test('the company data are saved with their bank account; a stale save shows the conflict', async () => {
  const { page } = browser
  await configureInvoicing(backend)
  const updates = recordCalls(page, 'update_invoicing_config')
  await show(page, backend.url, '/einstellungen?tab=firma')
  await page.reload()
  const form = page.locator('[data-section="company"]')
  await expect.poll(() => form.locator('input[name="issuer_tax_number"]').inputValue()).toBe('12/345/67890')
  await form.locator('input[name="issuer_name"]').fill('Muster Dellentechnik GmbH')
  await form.locator('input[name="issuer_street"]').fill('Hauptstraße 1')
  await form.locator('input[name="issuer_postal_code"]').fill('80331')
  await form.locator('input[name="issuer_city"]').fill('München')
  await form.locator('input[name="issuer_phone"]').fill('089 123456')
  await form.getByText('Bankverbindung auf Rechnungen angeben').click()
  await form.locator('input[name="bank_account_holder"]').fill('Maria Muster')
  await form.locator('input[name="bank_iban"]').fill('DE89370400440532013001')
  await form.getByRole('button', { name: 'Firmendaten speichern' }).click()
  await form.getByText('IBAN ungültig (Prüfziffer stimmt nicht)').first().waitFor()

  await form.locator('input[name="bank_iban"]').fill('DE89370400440532013000')
  await form.getByRole('button', { name: 'Firmendaten speichern' }).click()
  await toast(page, 'Firmendaten gespeichert')
  const stored = await backend.call<StoredConfig>('get_invoicing_config')
  expect(stored.config.issuer).toMatchObject({
    name: 'Muster Dellentechnik GmbH',
    city: 'München',
    phone: '089 123456',
    vat_id: null,
    bank: { account_holder: 'Maria Muster', iban: 'DE89370400440532013000', bic: null },
  })
  expect(stored.config).toMatchObject({ cancellation_series: { series: 'ST' }, tax_codes: [{ rate_percent: '19' }, { rate_percent: '7' }] })
  expect(updates[0].expectedVersion).toBe(1)

  // Turning the bank off sends none but keeps the typed data for turning it on again.
  await form.getByText('Bankverbindung auf Rechnungen angeben').click()
  await form.getByRole('button', { name: 'Firmendaten speichern' }).click()
  await expect.poll(() => updates.at(-1)?.expectedVersion).toBe(stored.version)
  await expect.poll(async () => (await backend.call<StoredConfig>('get_invoicing_config')).config.issuer.bank).toBeNull()
  await form.getByText('Bankverbindung auf Rechnungen angeben').click()
  await expect.poll(() => form.locator('input[name="bank_iban"]').inputValue()).toBe('DE89370400440532013000')

  // Someone else saves meanwhile: the page's version is stale.
  const current = await backend.call<StoredConfig>('get_invoicing_config')
  await backend.call('update_invoicing_config', {
    opId: crypto.randomUUID(),
    expectedVersion: current.version,
    config: { ...current.config, payment_terms_days: 30 },
  })
  await form.locator('input[name="issuer_city"]').fill('Augsburg')
  await form.getByRole('button', { name: 'Firmendaten speichern' }).click()
  await form.getByText('Der Datensatz wurde inzwischen geändert.', { exact: false }).waitFor()
  const after = await backend.call<StoredConfig>('get_invoicing_config')
  expect(after.config.issuer.city).toBe('München')
  expect(after.config.payment_terms_days).toBe(30)
})

test('a chosen logo is saved and shown, a cancelled choice changes nothing, and it is removed', async () => {
  const { page } = browser
  const logo = join(files, 'logo.png')
  writeFileSync(logo, PNG)
  await showLoaded(page, backend.url, '/einstellungen', ['get_document_settings'])
  const card = page.locator('[data-section="logo"]')
  await card.getByText('Kein Logo').waitFor()
  const saves = recordCalls(page, 'update_document_settings')

  await backend.call('test.queue_dialog', { cancel: true })
  await card.getByRole('button', { name: 'Logo auswählen …' }).click()
  await backend.call('test.queue_dialog', { paths: [logo] })
  await card.getByRole('button', { name: 'Logo auswählen …' }).click()
  await toast(page, 'Logo gespeichert')
  await card.locator('img').waitFor()
  expect(saves).toHaveLength(1)
  const stored = await backend.call<{ settings: { logo: { media_type: string } | null } }>('get_document_settings')
  expect(stored.settings.logo?.media_type).toBe('image/png')

  await card.getByRole('button', { name: 'Entfernen' }).click()
  await toast(page, 'Logo entfernt')
  await card.getByText('Kein Logo').waitFor()
  expect((await backend.call<{ settings: { logo: unknown } }>('get_document_settings')).settings.logo).toBeNull()
})

test('the logo card takes no choice before the stored document settings are read', async () => {
  const { page } = browser
  // The page's read of the settings is held back, as a busy computer may answer it late.
  const held = await holdFirstCall(page, 'get_document_settings')
  const choose = page.locator('[data-section="logo"]').getByRole('button', { name: 'Logo auswählen …' })
  try {
    await page.goto('about:blank')
    await show(page, backend.url, '/einstellungen')
    await held.made()
    await choose.waitFor()
    expect(await choose.isDisabled()).toBe(true)
    await held.release()
  } finally {
    await held.stop()
  }
  await expect.poll(() => choose.isEnabled()).toBe(true)
})

test('the picture of a logo replaced while it was still being read does not take the place of the new one', async () => {
  const { page } = browser
  const first = join(files, 'first-logo.png')
  writeFileSync(first, PNG)
  const second = await writeImage(page, join(files, 'second-logo.png'), 'image/png', '#2563eb')
  await showLoaded(page, backend.url, '/einstellungen', ['get_document_settings'])
  const card = page.locator('[data-section="logo"]')
  await card.getByText('Kein Logo').waitFor()
  // The first logo's picture is held back until the second one shows.
  const picture = card.locator('img')
  const choose = async (path: string) => {
    await backend.call('test.queue_dialog', { paths: [path] })
    await card.getByRole('button', { name: 'Logo auswählen …' }).click()
    await toast(page, 'Logo gespeichert')
  }
  await answerFirstCallLast(page, 'stored_image', () => choose(first), async () => {
    await choose(second)
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth).catch(() => 0)).toBe(640)
  })

  // The first logo's answer came only then; an action after it shows the page has taken it in.
  await backend.call('test.queue_dialog', { cancel: true })
  const cancelled = nextAnswer(page, 'choose_logo')
  await card.getByRole('button', { name: 'Logo auswählen …' }).click()
  expect(await (await cancelled).text()).toBe('null')
  expect(await picture.count()).toBe(1)
  expect(await picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(640)
})

type ImageRef = { sha256: string; media_type: string }
type StoredDocumentSettings = { settings: { logo: ImageRef | null } & Record<string, unknown>; version: number | null }

// The card's second button is pressed while the save of the first action is still answered.
test.each([
  { order: 'chosen, then removed', logoBefore: false, first: 'Logo auswählen …', second: 'Entfernen', saved: 'Logo gespeichert' },
  { order: 'removed, then chosen', logoBefore: true, first: 'Entfernen', second: 'Logo auswählen …', saved: 'Logo entfernt' },
])('a logo $order while the first save runs: the card shows what is stored', async ({ logoBefore, first, second, saved }) => {
  const { page } = browser
  const chosen = await writeImage(page, join(files, 'chosen-logo.png'), 'image/png', '#16a34a')
  const earlier = join(files, 'earlier-logo.png')
  writeFileSync(earlier, PNG)
  if (logoBefore) await backend.call('test.queue_dialog', { paths: [earlier] })
  const logo = logoBefore ? await backend.call<ImageRef>('choose_logo') : null
  const current = await backend.call<StoredDocumentSettings>('get_document_settings')
  await backend.call('update_document_settings', {
    opId: crypto.randomUUID(),
    expectedVersion: current.version,
    settings: { ...current.settings, logo },
  })
  await showLoaded(page, backend.url, '/einstellungen', ['get_document_settings'])
  const card = page.locator('[data-section="logo"]')
  await (logoBefore ? card.locator('img') : card.getByText('Kein Logo')).waitFor()

  const saves = recordCalls(page, 'update_document_settings')
  const held = await holdFirstCall(page, 'update_document_settings')
  try {
    await backend.call('test.queue_dialog', { paths: [chosen] })
    await card.getByRole('button', { name: first }).click()
    await held.made()
    for (const button of await card.getByRole('button').all()) expect(await button.isDisabled()).toBe(true)
    // A disabled button takes no press; one that takes it starts a second save.
    await card.getByRole('button', { name: second }).click({ force: true })
    await held.release()
    await toast(page, saved)
    await pageCaughtUp(page)
  } finally {
    await held.stop()
    // A dialog answer the page did not take is not left for a later choice.
    await backend.call('choose_logo')
  }

  // The first action is stored, and the card comes to show it, with nothing that says otherwise.
  const stored = await backend.call<StoredDocumentSettings>('get_document_settings')
  const chosenHash = createHash('sha256').update(readFileSync(chosen)).digest('hex')
  expect(stored.settings.logo?.sha256 ?? null).toBe(logoBefore ? null : chosenHash)
  await (stored.settings.logo ? card.locator('img') : card.getByText('Kein Logo')).waitFor()
  expect(await card.locator('img').count()).toBe(logoBefore ? 0 : 1)
  expect(await card.getByText('Kein Logo').count()).toBe(logoBefore ? 1 : 0)
  const remove = card.getByRole('button', { name: 'Entfernen' })
  expect(await remove.count()).toBe(logoBefore ? 0 : 1)
  expect(await card.getByRole('button', { name: 'Logo auswählen …' }).isEnabled()).toBe(true)
  if (!logoBefore) {
    expect(await remove.isEnabled()).toBe(true)
    const decoded = card.locator('img').evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth))
    const shown = await bounded("the logo's picture to be decoded", decoded)
    expect(shown).toBe(640)
  }
  expect(await card.getByRole('alert').count()).toBe(0)
  expect(await page.locator('[data-host="toasts"] > div').count()).toBe(0)
  expect(saves).toHaveLength(1)
})

// The settings were saved elsewhere since the page read them, so the card's save is refused.
test.each([
  { action: 'chosen', logoBefore: false, button: 'Logo auswählen …' },
  { action: 'removed', logoBefore: true, button: 'Entfernen' },
])('a logo $action in a save that is refused leaves the card showing the stored one', async ({ logoBefore, button }) => {
  const { page } = browser
  const saveElsewhere = async (changes: Record<string, unknown>) => {
    const current = await backend.call<StoredDocumentSettings>('get_document_settings')
    await backend.call('update_document_settings', {
      opId: crypto.randomUUID(),
      expectedVersion: current.version,
      settings: { ...current.settings, ...changes },
    })
  }
  const earlier = join(files, 'stored-logo.png')
  writeFileSync(earlier, PNG)
  if (logoBefore) await backend.call('test.queue_dialog', { paths: [earlier] })
  const logo = logoBefore ? await backend.call<ImageRef>('choose_logo') : null
  await saveElsewhere({ logo })
  await showLoaded(page, backend.url, '/einstellungen', ['get_document_settings'])
  const card = page.locator('[data-section="logo"]')
  await (logoBefore ? card.locator('img') : card.getByText('Kein Logo')).waitFor()

  await saveElsewhere({ estimate_note: 'Anderswo gespeichert.' })
  if (!logoBefore) {
    const refused = await writeImage(page, join(files, 'refused-logo.png'), 'image/png', '#dc2626')
    await backend.call('test.queue_dialog', { paths: [refused] })
  }
  await card.getByRole('button', { name: button }).click()
  await card.getByRole('alert').waitFor()
  await pageCaughtUp(page)

  const stored = await backend.call<StoredDocumentSettings>('get_document_settings')
  expect(stored.settings.logo?.sha256 ?? null).toBe(logo?.sha256 ?? null)
  expect(await card.locator('img').count()).toBe(logoBefore ? 1 : 0)
  expect(await card.getByText('Kein Logo').count()).toBe(logoBefore ? 0 : 1)
  expect(await card.getByRole('button', { name: 'Entfernen' }).count()).toBe(logoBefore ? 1 : 0)
})

test('the common tax rates are inserted, a rate with three decimals is refused, and the rates are saved', async () => {
  const { page } = browser
  if ((await backend.call<StoredConfig | null>('get_invoicing_config')) === null) await configureInvoicing(backend)
  const current = await backend.call<StoredConfig>('get_invoicing_config')
  await backend.call('update_invoicing_config', {
    opId: crypto.randomUUID(),
    expectedVersion: current.version,
    config: { ...current.config, tax_codes: [{ code: 'x', label: 'X', rate_percent: '5', treatment: 'taxable', invoice_note: null }] },
  })
  await show(page, backend.url, '/einstellungen?tab=allgemein')
  await page.reload()
  const form = page.locator('[data-section="tax"]')
  const rows = form.locator('[data-row="tax-code"]')
  await expect.poll(() => rows.count()).toBe(1)
  const preset = form.getByRole('button', { name: 'Übliche Sätze 19 % / 7 % einfügen (bitte prüfen)' })
  expect(await preset.count()).toBe(0)
  await rows.first().getByRole('button', { name: 'Entfernen' }).click()
  await preset.click()
  await expect.poll(() => rows.count()).toBe(2)
  expect(await preset.count()).toBe(0)

  const updates = recordCalls(page, 'update_invoicing_config')
  await rows.nth(1).locator('input[name="tax_rate"]').fill('7,555')
  await form.getByRole('button', { name: 'Speichern', exact: true }).click()
  await form.getByText('Ungültiger Steuersatz').first().waitFor()
  expect(updates).toHaveLength(0)
  // The marks belong to this visit of the tab: another tab and this one shown again start
  // without them, and the edit is kept.
  const tabs = page.getByRole('tablist', { name: 'Einstellungen' })
  await tabs.getByRole('tab', { name: 'Firma' }).click()
  await page.locator('[data-section="company"]').waitFor()
  expect(await page.getByText('Ungültiger Steuersatz').count()).toBe(0)
  await tabs.getByRole('tab', { name: 'Allgemein' }).click()
  await expect.poll(() => rows.nth(1).locator('input[name="tax_rate"]').inputValue()).toBe('7,555')
  expect(await page.getByText('Ungültiger Steuersatz').count()).toBe(0)

  await rows.nth(1).locator('input[name="tax_rate"]').fill('7,5')
  await rows.nth(1).locator('select[name="tax_treatment"]').selectOption('reverse_charge')
  // The longest treatment is shown whole in its select.
  const treatment = rows.nth(1).locator('select[name="tax_treatment"]')
  const room = await treatment.evaluate((select: HTMLSelectElement) => {
    const style = getComputedStyle(select)
    const probe = document.createElement('span')
    probe.style.font = style.font
    probe.style.whiteSpace = 'pre'
    probe.textContent = select.selectedOptions[0].text
    document.body.append(probe)
    const text = probe.getBoundingClientRect().width
    probe.remove()
    return select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - text
  })
  expect(room).toBeGreaterThanOrEqual(0)
  await rows.nth(1).locator('input[name="tax_invoice_note"]').fill('Steuerschuldnerschaft des Leistungsempfängers')
  await rows.nth(1).locator('select[name="tax_treatment"]').selectOption('taxable')
  expect(await rows.nth(1).locator('input[name="tax_invoice_note"]').count()).toBe(0)
  await form.locator('input[name="payment_terms_days"]').fill('')
  await form.getByRole('button', { name: 'Speichern', exact: true }).click()
  await toast(page, 'Steuer und Zahlungsziel gespeichert')
  const stored = await backend.call<StoredConfig>('get_invoicing_config')
  expect(stored.config.payment_terms_days).toBe(0)
  expect(stored.config.tax_codes).toEqual([
    { code: 'ust19', label: 'USt 19 %', rate_percent: '19', treatment: 'taxable', invoice_note: null },
    {
      code: 'ust7',
      label: 'USt 7 %',
      rate_percent: '7.5',
      treatment: 'taxable',
      invoice_note: 'Steuerschuldnerschaft des Leistungsempfängers',
    },
  ])
})

test('the interface language is switched at once and kept after a reload', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=allgemein')
  await page.locator('select[name="locale"]').selectOption('en')
  const tabs = page.getByRole('tablist', { name: 'Settings' })
  await tabs.getByRole('tab', { name: 'General' }).waitFor()
  await page.getByText('Language and region').waitFor()
  await page.reload()
  await page.getByRole('tablist', { name: 'Settings' }).getByRole('tab', { name: 'General' }).waitFor()
  expect(await page.locator('select[name="locale"]').inputValue()).toBe('en')
  await page.locator('select[name="locale"]').selectOption('de')
  await page.getByRole('tablist', { name: 'Einstellungen' }).waitFor()
})

test('employees are added, searched, marked as left and reactivated', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=personal')
  await page.getByText('Keine Mitarbeiter gefunden').waitFor()
  const creates = recordCalls(page, 'create_employee')
  await page.getByRole('button', { name: 'Mitarbeiter hinzufügen' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.locator('input[name="last_name"]').fill('  Huber ')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, 'Mitarbeiter angelegt')
  expect(creates[0].data).toEqual({ first_name: null, last_name: 'Huber', role: null, email: null, phone: null, notes: null })

  await page.getByRole('button', { name: 'Mitarbeiter', exact: true }).click()
  await dialog.locator('input[name="first_name"]').fill('Lena')
  await dialog.locator('input[name="last_name"]').fill('Lackner')
  await dialog.locator('input[name="role"]').fill('Lackierer')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  const table = page.locator('[data-section="staff"]')
  await table.getByText('Lena Lackner').waitFor()

  const lists = recordCalls(page, 'list_employees')
  // The word is typed within the search's delay, however slowly the page takes the keys.
  const search = page.getByRole('searchbox', { name: 'Mitarbeiter suchen' })
  await withPageClockHeld(page, () => search.pressSequentially('Lack', { delay: 30 }))
  await expect.poll(() => table.locator('tbody tr').count()).toBe(1)
  await pageWaited(page, 300)
  expect(lists).toEqual([{ search: 'Lack', includeArchived: false }])
  await page.getByRole('searchbox', { name: 'Mitarbeiter suchen' }).fill('')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(2)

  await table.getByText('Huber').click()
  const edit = page.locator('dialog[open]')
  await edit.getByRole('button', { name: 'Ausgeschieden' }).click()
  await toast(page, 'Als ausgeschieden markiert')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(1)

  const filter = page.getByRole('combobox', { name: 'Filter' })
  await filter.selectOption('left')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(1)
  await table.getByText('Ausgeschieden').waitFor()
  expect(lists.at(-1)).toEqual({ search: '', includeArchived: true })
  await filter.selectOption('all')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(2)

  await table.getByText('Huber').click()
  await edit.getByText('Ausgeschieden – kann keinen neuen Aufträgen zugewiesen werden.', { exact: false }).waitFor()
  expect(await edit.locator('input[name="last_name"]').isDisabled()).toBe(true)
  await edit.getByRole('button', { name: 'Wieder aktiv setzen' }).click()
  await toast(page, 'Wieder aktiv')
  await filter.selectOption('active')
  await expect.poll(() => table.locator('tbody tr').count()).toBe(2)
})

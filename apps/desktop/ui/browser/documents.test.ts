import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  holdCalls,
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
import { NEW_YEARS_DAY, configureInvoicing, dayFromToday, issueInvoice, newCustomer, type Issued } from './invoicing'

let backend: Backend
let browser: Browser
let customerId: string
let overdue: Issued
let dueToday: Issued
const dataDir = mkdtempSync(join(tmpdir(), 'kestrulan-documents-data-'))

beforeAll(async () => {
  backend = await startBackend({ dataDir })
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  await configureInvoicing(backend)
  customerId = await newCustomer(backend, 'Paul', 'Beleg')
  overdue = await issueInvoice(backend, customerId, { cents: 50000, issueDate: dayFromToday(-1), termsDays: 0 })
  dueToday = await issueInvoice(backend, customerId, { cents: 40000, termsDays: 0 })
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  rmSync(dataDir, { recursive: true, force: true })
})

const opened = () => backend.call<string[]>('test.opened')

async function openDocument(id: string, heading: RegExp): Promise<void> {
  await show(browser.page, backend.url, `/rechnungen/beleg/${id}`)
  await browser.page.getByRole('heading', { level: 1, name: heading }).waitFor()
}

test('an issued invoice shows its snapshot as its card and is opened and saved as PDF', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 20000 })
  const refused: string[] = []
  const onResponse = (response: { status(): number; url(): string }) => {
    if (response.status() >= 400) refused.push(response.url())
  }
  page.on('response', onResponse)
  const pdfs = recordCalls(page, 'issued_document_pdf')
  await openDocument(invoice.id, new RegExp(`^Rechnung ${invoice.document_number}$`))
  await page.getByText('Unverändert seit Ausstellung').waitFor()
  const card = page.locator('[data-section="document"]')
  expect(await card.innerText()).toContain('Gartenweg 3')
  expect(await card.locator('[data-total="gross"]').innerText()).toBe('238,00 €')
  expect(await card.innerText()).toContain('USt 19 % auf 200,00 €')
  // The document is shown once, as its card; the PDF is made only when it is asked for.
  await page.waitForLoadState('networkidle')
  expect(await page.locator('main img').count()).toBe(0)
  expect(pdfs).toHaveLength(0)
  page.off('response', onResponse)
  expect(refused).toEqual([])

  await page.getByRole('button', { name: 'PDF öffnen' }).click()
  await expect.poll(async () => (await opened()).at(-1) ?? '').toMatch(/\.pdf$/)
  const target = join(mkdtempSync(join(tmpdir(), 'kestrulan-save-')), 'Rechnung.pdf')
  await backend.call('test.queue_dialog', { paths: [target] })
  await page.getByRole('button', { name: 'PDF speichern unter …' }).click()
  await toast(page, `Gespeichert: ${target}`)
})

// A failure of the opener as on a computer without a PDF viewer, and its message in the banner.
const NO_VIEWER = 'no application for application/pdf'
const NO_VIEWER_TEXT = `Datei konnte nicht geöffnet oder gespeichert werden (${NO_VIEWER}).`

test.each([
  ['the header', 'the header'],
  ['the reminder panel', 'the header'],
  ['the header', 'the reminder panel'],
] as const)(
  'a failed "PDF öffnen" in %s leaves no red banner once an action of %s succeeds',
  async (failingIn, succeedingIn) => {
    const { page } = browser
    const invoice = await issueInvoice(backend, customerId, { cents: 30000, issueDate: dayFromToday(-1), termsDays: 0 })
    await openDocument(invoice.id, /^Rechnung /)
    const panel = page.locator('[data-section="reminders"]')
    const banners = page.locator('main [role="alert"]')
    const letter = panel.locator('[data-reminder="reminder"]')
    // The reminder and its letter exist before the opener fails.
    await panel.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click()
    const dialog = page.locator('dialog[open]')
    await expect.poll(() => dialog.locator('[data-total="reminder"]').count()).toBe(1)
    await dialog.getByRole('button', { name: 'Erstellen & PDF öffnen' }).click()
    await letter.waitFor()

    await backend.call('test.fail_opener', { failure: NO_VIEWER })
    try {
      if (failingIn === 'the header') await page.locator('header').getByRole('button', { name: 'PDF öffnen' }).click()
      else await letter.getByRole('button', { name: 'PDF öffnen' }).click()
      await expect.poll(() => banners.allInnerTexts()).toEqual([NO_VIEWER_TEXT])
    } finally {
      await backend.call('test.fail_opener', {})
    }

    const openedBefore = (await opened()).length
    if (succeedingIn === 'the header') {
      const target = join(mkdtempSync(join(tmpdir(), 'kestrulan-save-')), 'Rechnung.pdf')
      await backend.call('test.queue_dialog', { paths: [target] })
      await page.getByRole('button', { name: 'PDF speichern unter …' }).click()
      await toast(page, `Gespeichert: ${target}`)
    } else {
      await letter.getByRole('button', { name: 'PDF öffnen' }).click()
      await expect.poll(async () => (await opened()).length).toBe(openedBefore + 1)
    }
    await expect.poll(() => banners.count()).toBe(0)
  },
)

test('payments are recorded and reversed, and the invoice is cancelled with a reason', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 20000 })
  const payments = recordCalls(page, 'record_payment')
  await openDocument(invoice.id, /^Rechnung /)
  const balance = page.locator('[data-section="balance"]')

  await page.getByRole('button', { name: 'Zahlung erfassen' }).click()
  const dialog = page.locator('dialog[open]')
  expect(await dialog.locator('input[name="amount"]').inputValue()).toBe('238,00')
  expect(await dialog.locator('select[name="method"] option:checked').innerText()).toBe('Überweisung')
  await dialog.locator('input[name="amount"]').fill('zwölf')
  await dialog.getByRole('button', { name: 'Zahlung speichern' }).click()
  await dialog.getByText('Ungültiger Betrag').first().waitFor()
  expect(payments).toHaveLength(0)
  await dialog.locator('input[name="amount"]').fill('100')
  await dialog.locator('input[name="reference"]').fill('Kontoauszug 7')
  await dialog.getByRole('button', { name: 'Zahlung speichern' }).click()
  await toast(page, 'Zahlung erfasst')
  await expect.poll(() => balance.locator('[data-total="outstanding"]').innerText()).toBe('138,00 €')
  await page.locator('header').getByText('Teilbezahlt').waitFor()
  expect(payments[0].input).toMatchObject({ document_id: invoice.id, amount: 10000, method: 'bank_transfer', reference: 'Kontoauszug 7', note: null })

  const entries = page.locator('[data-section="payments"] li')
  await entries.first().getByRole('button', { name: 'Zahlung stornieren' }).click()
  const confirm = dialog.getByRole('button', { name: 'Zahlung stornieren' })
  await dialog.getByText('Es wird eine Gegenbuchung über \u2212100,00 € erfasst.', { exact: false }).waitFor()
  await dialog.locator('input[name="reason"]').fill('   ')
  expect(await confirm.isDisabled()).toBe(true)
  await dialog.locator('input[name="reason"]').fill('Falsch erfasst')
  await confirm.click()
  await toast(page, 'Zahlung storniert')
  await expect.poll(() => entries.count()).toBe(2)
  expect(await entries.nth(1).innerText()).toContain('\u2212100,00 €')
  expect(await page.locator('[data-section="payments"]').getByRole('button', { name: 'Zahlung stornieren' }).count()).toBe(0)
  expect(await balance.locator('[data-total="outstanding"]').innerText()).toBe('238,00 €')

  await page.getByRole('button', { name: 'Stornieren' }).click()
  const issueCancellation = dialog.getByRole('button', { name: 'Stornorechnung ausstellen' })
  await dialog.locator('input[name="cancel_reason"]').fill('  ')
  expect(await issueCancellation.isDisabled()).toBe(true)
  await dialog.locator('input[name="cancel_reason"]').fill('Kunde hat reklamiert')
  await issueCancellation.click()
  await page.getByRole('heading', { level: 1, name: /^Stornorechnung ST-/ }).waitFor()
  const corrects = page.locator('[data-box="corrects"]')
  expect(await corrects.innerText()).toContain(`Storniert Rechnung ${invoice.document_number} vom`)
  expect(await corrects.innerText()).toContain('Grund: Kunde hat reklamiert')
  for (const absent of ['[data-section="balance"]', '[data-section="payments"]', '[data-section="reminders"]']) {
    expect(await page.locator(absent).count()).toBe(0)
  }
  for (const name of ['Als Entwurf kopieren', 'Stornieren']) {
    expect(await page.getByRole('button', { name, exact: true }).count()).toBe(0)
  }

  await corrects.getByRole('link', { name: invoice.document_number }).click()
  await page.locator('[data-box="cancelled"]').waitFor()
  await page.locator('header').getByText('Storniert', { exact: true }).waitFor()
  expect(await page.getByRole('button', { name: 'Zahlung erfassen' }).count()).toBe(0)
  expect(await page.getByRole('button', { name: 'Stornieren', exact: true }).count()).toBe(0)
})

test('the payment and cancellation dialogs ask before typed entries are thrown away', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 10000 })
  const payments = recordCalls(page, 'record_payment')
  await openDocument(invoice.id, /^Rechnung /)
  const dialog = page.locator('dialog[open]').first()
  const question = page.getByRole('alertdialog', { name: 'Ungespeicherte Änderungen' })
  const closed = () => page.locator('dialog[open]').count()

  // Untouched: "Abbrechen" closes without asking.
  await page.getByRole('button', { name: 'Zahlung erfassen' }).click()
  await dialog.getByRole('button', { name: 'Abbrechen' }).click()
  await expect.poll(closed).toBe(0)

  // Typed: Escape asks; keeping the entries keeps them, discarding closes and records nothing.
  await page.getByRole('button', { name: 'Zahlung erfassen' }).click()
  await dialog.locator('input[name="reference"]').fill('Kontoauszug 9')
  await page.keyboard.press('Escape')
  await question.getByRole('button', { name: 'Abbrechen' }).click()
  await expect.poll(() => question.isVisible()).toBe(false)
  expect(await dialog.locator('input[name="reference"]').inputValue()).toBe('Kontoauszug 9')
  // The dialog's own close button, not one of a toast shown in it.
  await dialog.locator('header').getByRole('button', { name: 'Schließen' }).click()
  await question.getByRole('button', { name: 'Verwerfen und schließen' }).click()
  await expect.poll(closed).toBe(0)
  expect(payments).toHaveLength(0)

  // The cancellation's reason: the footer's "Abbrechen" asks as well.
  await page.getByRole('button', { name: 'Stornieren' }).click()
  await dialog.locator('input[name="cancel_reason"]').fill('Doppelt erfasst')
  await dialog.getByRole('button', { name: 'Abbrechen' }).click()
  await question.getByRole('button', { name: 'Verwerfen und schließen' }).click()
  await expect.poll(closed).toBe(0)
  await page.getByRole('heading', { level: 1, name: /^Rechnung / }).waitFor()
})

test('an invoice is copied into a new draft with its lines', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 12345 })
  await openDocument(invoice.id, /^Rechnung /)
  await page.getByRole('button', { name: 'Als Entwurf kopieren' }).click()
  await page.waitForURL(/#\/rechnungen\/entwurf\/[0-9a-f-]{36}$/)
  await toast(page, 'Neuer Entwurf aus Rechnung erstellt')
  expect(await page.getByLabel('Beschreibung Position 1').inputValue()).toBe('Dellenentfernung Dach')
  expect(await page.getByLabel('Einzelpreis', { exact: true }).inputValue()).toBe('123,45')
})

test('an overdue invoice is reminded from the day after its due date, level by level', async () => {
  const { page } = browser
  await openDocument(dueToday.id, /^Rechnung /)
  const panel = page.locator('[data-section="reminders"]')
  await panel.getByText('Noch keine Mahnungen.').waitFor()
  expect(await panel.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).isDisabled()).toBe(true)
  const [year, month, day] = dayFromToday(0).split('-')
  await panel.getByText(`Möglich ab dem Tag nach der Fälligkeit (${day}.${month}.${year}).`).waitFor()

  if (!NEW_YEARS_DAY) {
    await show(page, backend.url, '/rechnungen')
    expect(await page.locator(`tr[data-id="${overdue.id}"]`).innerText()).toContain('Überfällig')
  }

  const previews = recordCalls(page, 'preview_payment_reminder')
  await openDocument(overdue.id, /^Rechnung /)
  await panel.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByRole('heading', { name: 'Zahlungserinnerung erstellen' }).waitFor()
  expect(await dialog.locator('input[name="reminder_date"]').inputValue()).toBe(dayFromToday(0))
  expect(await dialog.locator('input[name="deadline"]').inputValue()).toBe(dayFromToday(7))
  expect(await dialog.locator('textarea[name="text"]').inputValue()).toContain('{{rechnungsnummer}}')
  await expect.poll(() => dialog.locator('[data-total="reminder"]').innerText()).toBe('595,00 €')

  await dialog.getByLabel('Mahngebühr').fill('5')
  await expect.poll(() => dialog.locator('[data-total="reminder"]').innerText()).toBe('600,00 €')
  expect(previews.at(-1)!.request).toMatchObject({ invoice_id: overdue.id, level: 'reminder', fee: 500 })
  // An amount the money input refuses keeps the last valid fee.
  const sent = previews.length
  await dialog.getByLabel('Mahngebühr').fill('5,,')
  await pageWaited(page, 400)
  expect(previews.length).toBe(sent)

  await dialog.getByRole('button', { name: 'Erstellen & PDF öffnen' }).click()
  await toast(page, 'Zahlungserinnerung erstellt')
  const entry = panel.locator('[data-reminder="reminder"]')
  await entry.waitFor()
  expect(await entry.innerText()).toContain('600,00 € (inkl. 5,00 € Gebühr)')
  await panel.getByRole('button', { name: '1. Mahnung erstellen' }).waitFor()
  await expect.poll(async () => (await opened()).length).toBeGreaterThan(0)
  const openedBefore = (await opened()).length
  await entry.getByRole('button', { name: 'PDF öffnen' }).click()
  await expect.poll(async () => (await opened()).length).toBe(openedBefore + 1)

  for (const level of ['1. Mahnung', '2. Mahnung']) {
    await panel.getByRole('button', { name: `${level} erstellen` }).click()
    await expect.poll(() => dialog.locator('[data-total="reminder"]').count()).toBe(1)
    await dialog.getByRole('button', { name: 'Erstellen & PDF öffnen' }).click()
    await toast(page, `${level} erstellt`)
  }
  await panel.getByText('Alle Mahnstufen wurden erstellt.').waitFor()
  expect(await panel.getByRole('button', { name: /erstellen$/ }).count()).toBe(0)
  expect(await panel.locator('li').count()).toBe(3)

  if (!NEW_YEARS_DAY) {
    await show(page, backend.url, '/rechnungen')
    expect(await page.locator(`tr[data-id="${overdue.id}"]`).innerText()).toContain('2. Mahnung')
  }
})

test('the reminder dialog shows amounts only of the entries it issues', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 30000, issueDate: dayFromToday(-1), termsDays: 0 })
  await openDocument(invoice.id, /^Rechnung /)
  const panel = page.locator('[data-section="reminders"]')
  const dialog = page.locator('dialog[open]')
  const total = dialog.locator('[data-total="reminder"]')
  const create = dialog.getByRole('button', { name: 'Erstellen & PDF öffnen' })
  await panel.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click()
  await expect.poll(() => total.innerText()).toBe('357,00 €')

  // A calculation that takes its time, as it may on a busy computer.
  const previews = await holdCalls(page, 'preview_payment_reminder')
  try {
    // Until the new fee is calculated the dialog shows no amount and issues nothing.
    await dialog.getByLabel('Mahngebühr').fill('5')
    expect(await total.count()).toBe(0)
    expect(await create.isDisabled()).toBe(true)
    await previews.release()
    await expect.poll(() => total.innerText()).toBe('362,00 €')
    await create.click()
    await toast(page, 'Zahlungserinnerung erstellt')
    expect(await panel.locator('[data-reminder="reminder"]').innerText()).toContain('362,00 € (inkl. 5,00 € Gebühr)')

    // The next level's dialog does not open on the amounts of the level just issued.
    await panel.getByRole('button', { name: '1. Mahnung erstellen' }).click()
    await dialog.getByRole('heading', { name: '1. Mahnung erstellen' }).waitFor()
    expect(await total.count()).toBe(0)
    expect(await create.isDisabled()).toBe(true)
    await previews.release()
    await expect.poll(() => total.count()).toBe(1)
  } finally {
    await previews.stop()
  }
})

test('a document whose stored snapshot was changed fails the integrity check and is still shown', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 7000 })
  // Behind the application's back: the guard against changes is dropped and the text altered.
  execFileSync('sqlite3', [
    join(dataDir, 'kestrulan.db'),
    `DROP TRIGGER issued_document_immutable; UPDATE issued_document SET snapshot = json_set(snapshot, '$.customer_notes', 'Nachträglich geändert') WHERE id = '${invoice.id}';`,
  ])
  await openDocument(invoice.id, /^Rechnung /)
  const mark = page.locator('[data-mark="integrity"]')
  await expect.poll(() => mark.innerText()).toBe('Integritätsprüfung fehlgeschlagen')
  expect(await mark.getAttribute('class')).toContain('text-red-700')
  expect(await page.locator('[data-section="document"]').innerText()).toContain('Nachträglich geändert')
})

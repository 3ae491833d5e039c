// Money, percent and payment amount fields as a user fills them: with the mouse and the
// keyboard, never by setting the text, since the caret's place is what goes wrong otherwise.

import { afterAll, beforeAll, expect, test } from 'vitest'
import type { Locator } from 'playwright-core'
import {
  WINDOW_VIEWPORT,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing, dayFromToday, issueInvoice, newCustomer } from './invoicing'

let backend: Backend
let browser: Browser
let customerId: string

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser(WINDOW_VIEWPORT)
  await setUpWorkspace(browser.page, backend.url)
  await configureInvoicing(backend)
  customerId = await newCustomer(backend, 'Erika', 'Eingabe')
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

/** A click into the empty left part of a right-aligned field, where a user aims at it. */
async function clickLeft(field: Locator): Promise<void> {
  const box = (await field.boundingBox())!
  await field.click({ position: { x: 12, y: box.height / 2 } })
}

test('a click or Tab into a money or percent field selects its text, so typing replaces it; a second click edits in place', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=basispreis')
  const hourly = page.getByRole('textbox', { name: 'Dellenentfernung (Bauteile) €/Std. netto' })
  const labour = page.getByRole('textbox', { name: 'Arbeitslohn €/Std.' })
  const paint = page.getByRole('textbox', { name: 'Lackieren €/Std.' })
  const aluminium = page.getByRole('textbox', { name: 'Zuschlag Aluminium' })
  const adhesive = page.getByRole('textbox', { name: 'Zuschlag Klebetechnik' })
  await hourly.waitFor()
  expect(await hourly.inputValue()).toBe('0,00')

  await clickLeft(hourly)
  await page.keyboard.type('85')
  expect(await hourly.inputValue()).toBe('85')

  // A second click places the caret: here before the text, so the digit goes in front.
  await clickLeft(hourly)
  await page.keyboard.type('1')
  expect(await hourly.inputValue()).toBe('185')

  await clickLeft(aluminium)
  await page.keyboard.type('25')
  expect(await aluminium.inputValue()).toBe('25')
  await page.keyboard.press('Tab')
  await page.keyboard.type('3')
  expect(await adhesive.inputValue()).toBe('3')

  // A field reached by Tab keeps its selection through the click that follows.
  await clickLeft(labour)
  await page.keyboard.type('60')
  await page.keyboard.press('Tab')
  expect(await paint.evaluate((input) => input === document.activeElement)).toBe(true)
  await clickLeft(paint)
  await page.keyboard.type('70')
  expect(await labour.inputValue()).toBe('60,00')
  expect(await paint.inputValue()).toBe('70')

  await page.getByRole('button', { name: 'Standardwerte speichern' }).click()
  await expect
    .poll(async () => (await backend.call<{ value: Record<string, unknown> }>('get_pdr_settings')).value)
    .toMatchObject({
      hourly_rate: 18500,
      aluminium_surcharge_percent: '25',
      adhesive_surcharge_percent: '3',
      rates: { labour: 6000, paint: 7000 },
    })
})

test('the payment dialog opens with the open amount selected: a click and 85 record 85,00 €', async () => {
  const { page } = browser
  const invoice = await issueInvoice(backend, customerId, { cents: 10000 })
  const payments = recordCalls(page, 'record_payment')
  await show(page, backend.url, `/rechnungen/beleg/${invoice.id}`)
  await page.getByRole('button', { name: 'Zahlung erfassen' }).click()
  const dialog = page.locator('dialog[open]')
  const amount = dialog.locator('input[name="amount"]')
  expect(await amount.inputValue()).toBe('119,00')
  expect(await amount.evaluate((input) => input === document.activeElement)).toBe(true)

  await clickLeft(amount)
  await page.keyboard.type('85')
  expect(await amount.inputValue()).toBe('85')
  await dialog.getByRole('button', { name: 'Zahlung speichern' }).click()
  await toast(page, 'Zahlung erfasst')
  expect(payments.map((sent) => (sent.input as { amount: number }).amount)).toEqual([8500])
  await expect.poll(() => page.locator('[data-section="balance"] [data-total="outstanding"]').innerText()).toBe('34,00 €')
  await page.locator('header').getByText('Teilbezahlt').waitFor()

  // Opened again, the dialog offers the rest; a second click into it edits in place.
  await page.getByRole('button', { name: 'Zahlung erfassen' }).click()
  expect(await amount.inputValue()).toBe('34,00')
  await clickLeft(amount)
  await clickLeft(amount)
  await page.keyboard.type('1')
  expect(await amount.inputValue()).toBe('134,00')
})

test("the reminder dialog's fee takes what is typed after a click", async () => {
  const { page } = browser
  const overdue = await issueInvoice(backend, customerId, { cents: 50000, issueDate: dayFromToday(-1), termsDays: 0 })
  const previews = recordCalls(page, 'preview_payment_reminder')
  await show(page, backend.url, `/rechnungen/beleg/${overdue.id}`)
  await page.locator('[data-section="reminders"]').getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click()
  const dialog = page.locator('dialog[open]')
  const fee = dialog.getByRole('textbox', { name: 'Mahngebühr' })
  await expect.poll(() => dialog.locator('[data-total="reminder"]').innerText()).toBe('595,00 €')
  await clickLeft(fee)
  await page.keyboard.type('5')
  expect(await fee.inputValue()).toBe('5')
  await expect.poll(() => dialog.locator('[data-total="reminder"]').innerText()).toBe('600,00 €')
  expect(previews.at(-1)!.request).toMatchObject({ fee: 500 })
})

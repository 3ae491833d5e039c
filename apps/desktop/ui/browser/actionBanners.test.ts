// What another action on the page leaves standing: it takes away the message of an earlier
// failed action, but not the field errors of a form the user is still correcting, nor the
// message of a load that failed.

import type { Locator, Route } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  nextAnswer,
  setUpWorkspace,
  show,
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

/** Answers a command the way the backend answers one whose data cannot be read. */
const unreadable = (route: Route) =>
  route.fulfill({
    status: 500,
    contentType: 'application/json',
    body: JSON.stringify({ kind: 'storage', code: 'io', message: 'disk unreadable' }),
  })

const fieldErrors = (form: Locator) =>
  form.locator('.field-error').evaluateAll((nodes) => nodes.map((node) => node.textContent?.trim() ?? ''))

test('a failed test mail leaves the field errors of the account form that was not saved', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=email')
  const form = page.locator('[data-section="smtp"]')
  // A stored account, so that a test mail can be sent; nothing listens on its port.
  await form.locator('input[name="host"]').fill('127.0.0.1')
  await form.locator('input[name="port"]').fill('9')
  await form.locator('input[name="username"]').fill('werkstatt')
  await form.locator('input[name="from_address"]').fill('info@dellenwerk.de')
  await form.getByRole('button', { name: 'Konto speichern' }).click()
  await toast(page, 'E-Mail-Konto gespeichert')

  await form.locator('input[name="host"]').fill('')
  await form.getByRole('button', { name: 'Konto speichern' }).click()
  await expect.poll(() => fieldErrors(form)).toHaveLength(1)
  const shown = await fieldErrors(form)

  const send = form.getByRole('button', { name: 'Testmail senden' })
  const answered = nextAnswer(page, 'send_test_email')
  await send.click()
  expect((await answered).ok()).toBe(false)
  await expect.poll(() => send.isEnabled()).toBe(true)
  expect(await fieldErrors(form)).toEqual(shown)
  expect(await form.locator('input[name="host"]').inputValue()).toBe('')
})

test('choosing no logo leaves the field errors of the company form that was not saved', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=firma')
  const form = page.locator('[data-section="company"]')
  await expect.poll(() => form.locator('input[name="issuer_name"]').inputValue()).not.toBe('')
  await form.getByText('Bankverbindung auf Rechnungen angeben').click()
  await form.locator('input[name="bank_account_holder"]').fill('Maria Muster')
  await form.locator('input[name="bank_iban"]').fill('DE89370400440532013001')
  await form.getByRole('button', { name: 'Firmendaten speichern' }).click()
  await form.locator('.field-error', { hasText: 'IBAN ungültig (Prüfziffer stimmt nicht)' }).waitFor()
  const shown = await fieldErrors(form)

  await backend.call('test.queue_dialog', { cancel: true })
  const answered = nextAnswer(page, 'choose_logo')
  await page.locator('[data-section="logo"]').getByRole('button', { name: 'Logo auswählen …' }).click()
  expect(await (await answered).text()).toBe('null')
  expect(await fieldErrors(form)).toEqual(shown)
})

// Each load answered with a failure; the preview is another action on the same page. The
// history's message stands above the page's cards, the mapping's in its own card.
test.each([
  { load: 'export_history', scope: 'main' },
  { load: 'get_account_mapping', scope: '[data-section="account-mapping"]' },
])('a failed $load stays shown after a preview', async ({ load, scope }) => {
  const { page } = browser
  await page.route(`**/ipc/${load}`, unreadable)
  try {
    await show(page, backend.url, '/buchhaltung')
    const failed = page.locator(scope).getByRole('alert').filter({ hasText: 'disk unreadable' })
    await failed.waitFor()

    await page.locator('[data-section="export"]').getByRole('button', { name: 'Vorschau' }).click()
    await page.locator('[data-section="tiles"]').waitFor()
    expect(await failed.count()).toBe(1)
    expect(await page.locator('main').getByRole('alert').filter({ hasText: 'disk unreadable' }).count()).toBe(1)
  } finally {
    await page.unroute(`**/ipc/${load}`)
  }
})

test('a failed load of the company data stays shown after no logo was chosen', async () => {
  const { page } = browser
  await page.route('**/ipc/get_invoicing_config', unreadable)
  try {
    await show(page, backend.url, '/einstellungen?tab=firma')
    const failed = page.locator('[data-section="company"]').getByRole('alert').filter({ hasText: 'disk unreadable' })
    await failed.waitFor()

    await backend.call('test.queue_dialog', { cancel: true })
    const answered = nextAnswer(page, 'choose_logo')
    await page.locator('[data-section="logo"]').getByRole('button', { name: 'Logo auswählen …' }).click()
    expect(await (await answered).text()).toBe('null')
    expect(await failed.count()).toBe(1)
  } finally {
    await page.unroute('**/ipc/get_invoicing_config')
  }
})

import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  individual,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  timeLeft,
  toast,
  type Backend,
  type Browser,
} from './harness'

let backend: Backend
let browser: Browser

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

interface Customer {
  id: string
  last_name: string | null
  company_name: string | null
}

test('create, edit, search, archive and restore a customer', async () => {
  const { page } = browser
  await show(page, backend.url, `/kunden`)
  await page.getByText('Noch keine Kunden').waitFor()

  // Create.
  await page.getByRole('button', { name: 'Kunde hinzufügen' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.locator('input[name="first_name"]').fill('Anna')
  await dialog.locator('input[name="last_name"]').fill('Berger')
  await dialog.locator('input[name="postal_code"]').fill('80331')
  await dialog.locator('input[name="city"]').fill('München')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await page.waitForURL(/#\/kunden\/[0-9a-f-]{36}$/)
  await expect.poll(() => page.locator('h1').innerText()).toBe('Anna Berger')
  await toast(page, 'Kunde angelegt')
  await expect.poll(() => page.locator('[data-field="address"]').innerText()).toContain('80331 München')

  // Edit.
  await page.getByRole('button', { name: 'Bearbeiten' }).click()
  await dialog.locator('input[name="city"]').fill('Augsburg')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, 'Kunde gespeichert')
  await expect.poll(() => page.locator('[data-field="address"]').innerText()).toContain('80331 Augsburg')

  // Search.
  await backend.call('create_customer', {
    opId: randomUUID(),
    data: { ...individual('', ''), kind: 'business', first_name: null, last_name: null, company_name: 'Autohaus Kern' },
  })
  await show(page, backend.url, `/kunden`)
  const names = () => page.locator('tbody tr td:first-child').allInnerTexts()
  await expect
    .poll(names)
    .toEqual([expect.stringContaining('Autohaus Kern'), expect.stringContaining('Anna Berger')])
  await page.getByLabel('Kunden suchen').fill('augs')
  await expect.poll(names).toEqual([expect.stringContaining('Anna Berger')])
  await page.getByLabel('Kunden suchen').fill('zzz')
  await page.getByText('Keine Treffer').waitFor()
  await page.getByLabel('Kunden suchen').fill('')
  await expect.poll(async () => (await names()).length).toBe(2)

  // Archive.
  await page.locator('tbody tr', { hasText: 'Anna Berger' }).click()
  await page.waitForURL(/#\/kunden\/[0-9a-f-]{36}$/)
  await page.getByRole('button', { name: 'Archivieren' }).click()
  await dialog.getByRole('button', { name: 'Archivieren' }).click()
  await toast(page, 'Kunde archiviert')
  await page.getByRole('button', { name: 'Wiederherstellen' }).waitFor()
  expect(await page.getByRole('button', { name: 'Bearbeiten' }).count()).toBe(0)
  const customerPage = page.url()

  await show(page, backend.url, `/kunden`)
  await expect.poll(names).toEqual([expect.stringContaining('Autohaus Kern')])
  await page.getByText('Archivierte anzeigen').click()
  await expect.poll(async () => (await names()).length).toBe(2)
  await expect.poll(() => page.locator('tbody tr', { hasText: 'Anna Berger' }).innerText()).toContain('Archiviert')

  // Restore.
  await page.goto(customerPage)
  await page.getByRole('button', { name: 'Wiederherstellen' }).click()
  await dialog.getByRole('button', { name: 'Wiederherstellen' }).click()
  await toast(page, 'Kunde wiederhergestellt')
  await page.getByRole('button', { name: 'Bearbeiten' }).waitFor()
  await show(page, backend.url, `/kunden`)
  await expect.poll(async () => (await names()).length).toBe(2)
})

test('a retried save after a failure sends the same opId, and the customer is created once', async () => {
  const { page } = browser
  const sent = recordCalls(page, 'create_customer')
  await show(page, backend.url, `/kunden`)
  await page.getByRole('button', { name: 'Kunde', exact: true }).click()
  const dialog = page.locator('dialog[open]')

  // A refused save: the backend names the missing company name.
  await dialog.getByLabel('Geschäftskunde').check()
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await dialog.getByText('Firma: Pflichtfeld').waitFor()

  // A save whose answer is lost: the backend has created the customer, the page never hears.
  await dialog.locator('input[name="company_name"]').fill('Lackiererei Rot')
  let loseAnswer = true
  await page.route('**/ipc/create_customer', async (route) => {
    if (!loseAnswer) return route.continue()
    loseAnswer = false
    await route.fetch({ timeout: timeLeft() })
    await route.abort('connectionreset')
  })
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await dialog.locator('[role="alert"]').first().waitFor()
  expect(await dialog.isVisible()).toBe(true)

  // The retry is answered with the stored result.
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await page.waitForURL(/#\/kunden\/[0-9a-f-]{36}$/)
  await page.unroute('**/ipc/create_customer')

  expect(sent).toHaveLength(3)
  expect(new Set(sent.map((args) => args.opId)).size).toBe(1)
  const all = await backend.call<Customer[]>('list_customers', { search: 'Lackiererei', includeArchived: true })
  expect(all.map((c) => c.company_name)).toEqual(['Lackiererei Rot'])
  expect(page.url().endsWith(all[0].id)).toBe(true)
})

test('a field that is too long says the limit in the field and in the list', async () => {
  const { page } = browser
  await show(page, backend.url, `/kunden`)
  await page.getByRole('button', { name: 'Kunde', exact: true }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.locator('input[name="last_name"]').fill('Berger')
  await dialog.locator('input[name="postal_code"]').fill('1'.repeat(21))
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  const field = dialog.locator('label', { has: page.locator('input[name="postal_code"]') })
  await expect.poll(() => field.locator('.field-error').innerText()).toBe('Höchstens 20 Zeichen')
  await dialog.getByText('PLZ: Höchstens 20 Zeichen').waitFor()
})

test('a customer, vehicle or job that does not exist shows "not found" with the way back', async () => {
  const { page } = browser
  for (const [path, list] of [
    ['/kunden/does-not-exist', '/kunden'],
    ['/kunden/00000000-0000-4000-8000-000000000000', '/kunden'],
    ['/fahrzeuge/00000000-0000-4000-8000-000000000000', '/fahrzeuge'],
    ['/auftraege/does-not-exist', '/auftraege'],
  ]) {
    await show(page, backend.url, path)
    await expect.poll(() => page.locator('h1').innerText()).toBe('Nicht gefunden')
    expect(await page.getByText('Bitte die markierten Felder prüfen.').count()).toBe(0)
    await page.getByRole('link', { name: 'Zurück zur Liste' }).click()
    await page.waitForURL(new RegExp(`#${list}$`))
  }
})

import { afterAll, beforeAll, expect, test } from 'vitest'
import { setUpWorkspace, show, startBackend, startBrowser, type Backend, type Browser } from './harness'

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

const focusedName = () => browser.page.evaluate(() => document.activeElement?.getAttribute('name') ?? '')

test('a form dialog opens with its first field focused and asks before typed data is thrown away', async () => {
  const { page } = browser
  await show(page, backend.url, '/kunden')
  const form = page.locator('dialog[open]').first()
  const question = page.getByRole('alertdialog', { name: 'Ungespeicherte Änderungen' })

  // Untouched: Escape closes without asking. The dialog is named by its title.
  await page.getByRole('button', { name: 'Kunde hinzufügen' }).click()
  await expect.poll(focusedName).toBe('first_name')
  await page.getByRole('dialog', { name: 'Neuer Kunde', exact: true }).waitFor()
  await page.keyboard.press('Escape')
  await expect.poll(() => page.locator('dialog[open]').count()).toBe(0)

  // Typed data: Escape asks; "Abbrechen" keeps the dialog with its data.
  await page.getByRole('button', { name: 'Kunde hinzufügen' }).click()
  await expect.poll(focusedName).toBe('first_name')
  await page.keyboard.type('Anna')
  await page.keyboard.press('Escape')
  await question.waitFor()
  await question.getByRole('button', { name: 'Abbrechen' }).click()
  await expect.poll(() => question.isVisible()).toBe(false)
  expect(await form.locator('input[name="first_name"]').inputValue()).toBe('Anna')

  // The close button and the footer's "Abbrechen" ask too; discarding closes the form.
  await form.getByRole('button', { name: 'Schließen' }).click()
  await question.waitFor()
  await page.keyboard.press('Escape')
  await expect.poll(() => question.isVisible()).toBe(false)
  await expect.poll(() => form.isVisible()).toBe(true)
  await form.getByRole('button', { name: 'Abbrechen' }).click()
  await question.getByRole('button', { name: 'Verwerfen und schließen' }).click()
  await expect.poll(() => page.locator('dialog[open]').count()).toBe(0)
  expect(await backend.call('list_customers', { search: '', includeArchived: false })).toEqual([])
})

import { afterAll, beforeAll, expect, test } from 'vitest'
import { setUpWorkspace, startBackend, startBrowser, type Backend, type Browser } from './harness'

let backend: Backend
let browser: Browser

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

test('the served page sets up a workspace and shows the shell with its navigation', async () => {
  const { page } = browser
  await setUpWorkspace(page, backend.url)
  await expect.poll(() => page.locator('aside').innerText()).toContain('Muster Dellentechnik')
  const nav = page.getByRole('navigation', { name: 'Hauptnavigation' })
  for (const label of ['Kunden', 'Aufträge', 'Kalender']) {
    await expect.poll(() => nav.getByRole('link', { name: label }).count()).toBe(1)
  }
})

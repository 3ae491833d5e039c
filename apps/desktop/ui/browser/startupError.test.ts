// The start-up error screen of a second program on a workspace that another one holds.

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { WINDOW_VIEWPORT, setUpWorkspace, startBackend, startBrowser, type Backend, type Browser } from './harness'

const dataDir = mkdtempSync(join(tmpdir(), 'kestrulan-held-data-'))
let holder: Backend
let second: Backend
let browser: Browser

beforeAll(async () => {
  holder = await startBackend({ dataDir })
  browser = await startBrowser(WINDOW_VIEWPORT)
  await setUpWorkspace(browser.page, holder.url)
  second = await startBackend({ dataDir })
})
afterAll(async () => {
  await browser?.stop()
  await second?.stop()
  await holder?.stop()
  rmSync(dataDir, { recursive: true, force: true })
})

test('a workspace open in another window shows the German text for it, not the backend message', async () => {
  const { page } = browser
  await page.goto(`${second.url}/#/`)
  const card = page.getByRole('alert')
  await card.getByRole('heading', { name: 'Kestrulan kann die Datenbank nicht öffnen' }).waitFor()
  const texts = await card.locator('p').allInnerTexts()
  expect(texts[0]).toBe('Kestrulan ist bereits geöffnet. Bitte das vorhandene Fenster verwenden.')
  expect(texts[1]).toMatch(/^Datenbank: .*kestrulan-held-data-/)
  expect(await card.innerText()).not.toContain('already open')
  expect(await card.getByRole('button').allInnerTexts()).toEqual(['Erneut versuchen'])
})

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  individual,
  nextAnswer,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'

let backend: Backend
let browser: Browser
const folders = mkdtempSync(join(tmpdir(), 'kestrulan-backups-'))

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  rmSync(folders, { recursive: true, force: true })
})

async function addCustomer(last: string): Promise<void> {
  await backend.call('create_customer', { opId: crypto.randomUUID(), data: individual('Eva', last) })
}

const customerNames = async () =>
  (await backend.call<{ last_name: string }[]>('list_customers', { includeArchived: false })).map((c) => c.last_name)

test('a backup is written and verified, and restoring it reloads the page on the restored data', async () => {
  const { page } = browser
  await addCustomer('Vorher')
  await show(page, backend.url, '/einstellungen?tab=sicherung')
  const backup = page.locator('[data-section="backup"]')

  // A cancelled folder dialog shows nothing.
  await backend.call('test.queue_dialog', { cancel: true })
  await backup.getByRole('button', { name: 'Sicherung erstellen …' }).click()
  await expect.poll(() => backup.getByRole('button', { name: 'Sicherung erstellen …' }).isEnabled()).toBe(true)
  expect(await backup.locator('[data-block="backup-written"]').count()).toBe(0)

  await backend.call('test.queue_dialog', { paths: [folders] })
  await backup.getByRole('button', { name: 'Sicherung erstellen …' }).click()
  const written = backup.locator('[data-block="backup-written"]')
  await written.getByText('Sicherung erstellt und geprüft').waitFor()
  await toast(page, 'Datensicherung erstellt und geprüft')
  const directory = (await written.locator('[data-field="directory"]').textContent())!.trim()
  expect(directory.startsWith(folders)).toBe(true)
  expect(await written.locator('[data-field="counts"]').textContent()).toBe(
    'Kunden: 1 · Fahrzeuge: 0 · Aufträge: 0 · Belege: 0 · Zahlungen: 0 · Exporte: 0 · Fotos: 0',
  )

  await addCustomer('Nachher')
  expect(await customerNames()).toHaveLength(2)

  // "Abbrechen" makes the backend forget the choice.
  const restore = page.locator('[data-section="restore"]')
  await backend.call('test.queue_dialog', { paths: [directory] })
  await restore.getByRole('button', { name: 'Sicherung auswählen …' }).click()
  const dialog = page.getByRole('dialog').filter({ hasText: 'Diese Sicherung wiederherstellen?' })
  await dialog.getByText('Die Sicherung wurde geprüft und ist vollständig.').waitFor()
  const cancelled = nextAnswer(page, 'cancel_restore')
  await dialog.getByRole('button', { name: 'Abbrechen' }).click()
  expect((await cancelled).ok()).toBe(true)
  await expect.poll(() => dialog.isVisible()).toBe(false)
  await expect(backend.call('confirm_restore')).rejects.toMatchObject({ code: 'no_backup_selected' })

  await backend.call('test.queue_dialog', { paths: [directory] })
  await restore.getByRole('button', { name: 'Sicherung auswählen …' }).click()
  await dialog.getByText('Änderungen seit dieser Sicherung sind danach nicht mehr in Kestrulan sichtbar.').waitFor()
  const facts = await dialog.locator('[data-block="backup-facts"]').innerText()
  expect(facts).toContain('Muster Dellentechnik')
  expect(facts).toMatch(/Kunden\s+1/)

  await page.evaluate(() => ((window as unknown as { beforeRestore: boolean }).beforeRestore = true))
  const reloaded = page.waitForEvent('load')
  await dialog.getByRole('button', { name: 'Wiederherstellen' }).click()
  await toast(page, 'Datensicherung wiederhergestellt')
  await toast(page, /^Bisherige Datenbank aufbewahrt: /)
  await reloaded
  expect(await page.evaluate(() => (window as unknown as { beforeRestore?: boolean }).beforeRestore)).toBeUndefined()
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor()
  expect(await customerNames()).toEqual(['Vorher'])
})

test('Info shows the installation, the update status and the third-party components', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=info')
  const facts = page.locator('[data-section="app-info"]')
  await facts.getByText('Kestrulan-Version').waitFor()
  const status = await backend.call<{ app_version: string; database_path: string }>('app_status')
  expect(await facts.locator('[data-field="app_version"]').textContent()).toBe(status.app_version)
  expect(await facts.locator('[data-field="database_path"]').textContent()).toBe(status.database_path)
  await facts.getByText('Nicht eingerichtet. Alle Daten bleiben auf diesem Computer.').waitFor()
  await page
    .locator('[data-section="updates"]')
    .getByText(`In dieser Version sind keine automatischen Updates eingerichtet (Version ${status.app_version}).`)
    .waitFor()

  const components = page.locator('[data-section="components"] tbody tr')
  const rows = await components.evaluateAll((trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)))
  expect(rows).toContainEqual(['SQLite 3', 'Public domain'])
  expect(rows).toContainEqual(['Vue Router', 'MIT License'])
  expect(rows).toContainEqual(['Lucide icons', 'ISC License'])

  await page.getByRole('button', { name: 'Lizenzen verwendeter Bibliotheken' }).click()
  await expect
    .poll(async () => (await backend.call<string[]>('test.opened')).some((target) => target.endsWith('/THIRD_PARTY_NOTICES.txt')))
    .toBe(true)
})

import { afterAll, beforeAll, expect, test } from 'vitest'
import { recordCalls, setUpWorkspace, show, startBackend, startBrowser, toast, type Backend, type Browser } from './harness'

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

interface Versioned<T> {
  value: T
  version: number | null
}

test('the calculation defaults are saved with the version they were read with', async () => {
  const { page } = browser
  const updates = recordCalls(page, 'update_pdr_settings')
  await show(page, backend.url, '/einstellungen?tab=basispreis')
  const defaults = page.locator('[data-section="defaults"]')
  await defaults.getByText('Standardwerte für neue Kalkulationen').waitFor()
  await defaults.getByLabel('Dellenentfernung (Bauteile) €/Std. netto').fill('95')
  await defaults.locator('select[name="labour_unit"]').selectOption('aw10')
  await defaults.getByLabel('Zuschlag Aluminium').fill('25')
  await defaults.getByLabel('Leihwagen €/Tag').fill('35')
  await defaults.getByRole('button', { name: 'Standardwerte speichern' }).click()
  await toast(page, 'Kalkulationseinstellungen gespeichert')
  await defaults.getByLabel('Zuschlag Aluminium').fill('30')
  await defaults.getByRole('button', { name: 'Standardwerte speichern' }).click()
  await expect.poll(() => updates.length).toBe(2)
  expect(updates.map((call) => call.expectedVersion)).toEqual([null, 1])

  const stored = await backend.call<Versioned<Record<string, unknown>>>('get_pdr_settings')
  expect(stored.version).toBe(2)
  expect(stored.value).toMatchObject({
    hourly_rate: 9500,
    labour_unit: 'aw10',
    aluminium_surcharge_percent: '30',
    rates: { rental_car_per_day: 3500 },
  })

  await defaults.getByLabel('Zuschlag Aluminium').fill('150')
  await defaults.getByRole('button', { name: 'Standardwerte speichern' }).click()
  await defaults.getByRole('alert').getByText('Zuschlag Alu', { exact: true }).waitFor()
  expect((await backend.call<Versioned<unknown>>('get_pdr_settings')).version).toBe(2)
})

test('the catalogue starts from the starter catalogue, is edited and saved as a whole', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=basispreis')
  const catalog = page.locator('[data-section="catalog"]')
  await catalog.getByText('Noch keine Gruppen.').waitFor()
  await catalog.getByRole('button', { name: 'Standardkatalog übernehmen (ohne Preise)' }).click()
  await toast(page, 'Standardkatalog übernommen')
  const groups = catalog.locator('[data-section="catalog-group"]')
  const before = await groups.count()
  expect(before).toBeGreaterThan(0)

  await catalog.getByRole('button', { name: 'Gruppe', exact: true }).click()
  const added = groups.last()
  await added.locator('input[name="group_name"]').fill('Zusatzarbeiten')
  await added.getByRole('button', { name: 'Position', exact: true }).click()
  await added.getByLabel('Nummer').fill('   ')
  await added.getByLabel('Beschreibung').fill('Rüstzeit')
  await added.getByLabel('Preis').fill('45')
  await groups.first().getByRole('button', { name: 'Gruppe entfernen' }).click()
  await catalog.getByRole('button', { name: 'Katalog speichern' }).click()
  await toast(page, 'Katalog gespeichert')

  const stored = await backend.call<Versioned<{ groups: { name: string; items: { code: string | null; description: string; unit_price: number }[] }[] }>>('get_work_catalog')
  expect(stored.version).toBe(2)
  expect(stored.value.groups).toHaveLength(before)
  expect(stored.value.groups.at(-1)).toMatchObject({
    name: 'Zusatzarbeiten',
    items: [{ code: null, description: 'Rüstzeit', unit_price: 4500 }],
  })
})

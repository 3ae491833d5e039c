import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  individual,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  withPageClockHeld,
  type Backend,
  type Browser,
} from './harness'

let backend: Backend
let browser: Browser
let customerId: string

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  customerId = (
    await backend.call<{ id: string }>('create_customer', { opId: randomUUID(), data: individual('Jonas', 'Halter') })
  ).id
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

const vehicle = (extra: Record<string, unknown>) =>
  backend.call<{ id: string; version: number }>('create_vehicle', {
    opId: randomUUID(),
    data: {
      customer_id: customerId,
      make: 'VW',
      model: 'Golf',
      variant: null,
      registration_number: null,
      vin: null,
      first_registration: null,
      color: null,
      mileage_km: null,
      notes: null,
      ...extra,
    },
  })

test('the list searches after a pause, links the owner and opens the vehicle page', async () => {
  const { page } = browser
  await show(page, backend.url, '/fahrzeuge')
  await page.getByText('Noch keine Fahrzeuge').waitFor()
  const golf = await vehicle({ registration_number: 'M-GO 1', first_registration: '2019-03-01' })
  await vehicle({ make: 'Audi', model: 'A4', registration_number: 'M-AU 2' })
  await show(page, backend.url, '/fahrzeuge')
  const rows = page.locator('tbody tr')
  await expect.poll(() => rows.count()).toBe(2)
  const searches = recordCalls(page, 'list_vehicles')
  // The text is typed within the search's delay, however slowly the page takes the keys.
  const search = page.getByLabel('Fahrzeuge suchen')
  await withPageClockHeld(page, () => search.pressSequentially('m-go', { delay: 20 }))
  await expect.poll(() => rows.allInnerTexts()).toEqual([expect.stringContaining('M-GO 1')])
  expect(searches.length).toBe(1)
  expect(await rows.first().innerText()).toContain('01.03.2019')

  await rows.first().getByRole('link', { name: 'Jonas Halter' }).click()
  await expect.poll(() => page.url()).toMatch(new RegExp(`#/kunden/${customerId}$`))
  await show(page, backend.url, '/fahrzeuge')
  await rows.filter({ hasText: 'M-GO 1' }).click()
  await expect.poll(() => page.url()).toMatch(new RegExp(`#/fahrzeuge/${golf.id}$`))
})

test('a new vehicle is saved with its first job, which opens on the calculation tab', async () => {
  const { page } = browser
  await show(page, backend.url, `/fahrzeuge/neu?kunde=${customerId}`)
  await page.getByRole('heading', { name: 'Neues Fahrzeug' }).waitFor()
  await expect.poll(() => page.locator('select[name="customer_id"]').inputValue()).toBe(customerId)
  await page.locator('input[name="make"]').fill('BMW')
  await page.locator('input[name="mileage"]').fill('12,5')
  await page.getByRole('button', { name: 'Fahrzeug + Auftrag anlegen' }).click()
  await page.getByText('Ungültige Eingabe').first().waitFor()
  await page.locator('input[name="mileage"]').fill('45.210')
  await page.locator('input[name="damage_type"]').fill('Hagelschaden')
  await page.getByRole('button', { name: 'Fahrzeug + Auftrag anlegen' }).click()
  await page.waitForURL(/#\/fahrzeuge\/[0-9a-f-]{36}\?tab=kalkulation&auftrag=[0-9a-f-]{36}$/)
  await toast(page, /Fahrzeug und Auftrag .* angelegt/)
  await page.getByRole('button', { name: 'Dach', exact: true }).first().waitFor()
  const id = new URL(page.url().replace('#', '')).pathname.split('/').at(-1)!
  const stored = await backend.call<{ mileage_km: number; jobs: { damage_type: string }[] }>('get_vehicle', { id })
  expect(stored.mileage_km).toBe(45210)
  expect(stored.jobs.map((job) => job.damage_type)).toEqual(['Hagelschaden'])
})

test('the vehicle page lists its jobs, opens the open one and creates a case from a tab', async () => {
  const { page } = browser
  const car = await vehicle({ registration_number: 'M-JO 3', vin: 'WVWZZZ1KZAW000001' })
  const job = (status?: string) =>
    backend
      .call<{ id: string; job_number: string; version: number }>('create_job', {
        opId: randomUUID(),
        data: { customer_id: customerId, vehicle_id: car.id },
      })
      .then(async (made) => {
        if (status) await backend.call('change_job_status', { opId: randomUUID(), id: made.id, version: made.version, to: status })
        return made
      })
  await show(page, backend.url, `/fahrzeuge/${car.id}?tab=fotos`)
  await page.getByText('Noch keine Aufträge für dieses Fahrzeug.').waitFor()
  await expect.poll(() => page.url()).toContain('tab=fahrzeug')
  await page.getByText('Die FIN ist ein personenbezogenes Datum. Nur bei Bedarf weitergeben.').waitFor()
  await page.getByRole('tab', { name: 'Kalkulation' }).click()
  await toast(page, /Schadensfall .* angelegt/)
  await page.getByRole('button', { name: 'Motorhaube', exact: true }).waitFor()

  const open = await job()
  await job('storniert')
  await show(page, backend.url, '/fahrzeuge')
  await show(page, backend.url, `/fahrzeuge/${car.id}?tab=fahrzeug`)
  const cases = page.locator('[data-section="cases"] li')
  await expect.poll(() => cases.count()).toBe(3)
  await expect.poll(() => page.getByLabel('Schadensfall wählen').inputValue()).not.toBe('')
  expect(await cases.allInnerTexts()).toEqual([
    expect.stringContaining('Storniert'),
    expect.stringContaining(`${open.job_number}`),
    expect.stringContaining('Anfrage'),
  ])
  await cases.nth(1).click()
  await page.waitForURL(new RegExp(`tab=info&auftrag=${open.id}$`))
  await page.getByRole('button', { name: 'Auftragsdaten speichern' }).waitFor()

  await page.getByRole('tab', { name: 'Fahrzeug' }).click()
  expect(await page.getByRole('button', { name: 'Speichern' }).isDisabled()).toBe(true)
  await page.locator('input[name="color"]').fill('Rot')
  await page.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, 'Fahrzeug gespeichert')
  expect((await backend.call<{ color: string }>('get_vehicle', { id: car.id })).color).toBe('Rot')
})

// The window's document never scrolls: on every page and tab, at the window's default and its
// smallest size, the page scrolls inside the main area and nothing of it reaches below the
// window, so the wheel over the sidebar moves nothing.

import { randomUUID } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { writeImage } from './images'
import {
  WINDOW_MIN_VIEWPORT,
  WINDOW_VIEWPORT,
  pageDrew,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing, dayFromToday, issueInvoice, newJob, type Job } from './invoicing'
import { seed } from './seed'

const CASE_TABS = ['info', 'kalkulation', 'arbeiten', 'lack', 'teile', 'fotos', 'dokumente', 'rechnungen']
const SETTINGS_TABS = ['firma', 'allgemein', 'basispreis', 'buchhaltung', 'personal', 'email', 'vorlagen', 'sicherung', 'info']

let backend: Backend
let browser: Browser
const files = mkdtempSync(join(tmpdir(), 'kestrulan-window-scroll-'))
/** Every page and tab of the seeded workspace: its name, its route and what shows it is built. */
let routes: [name: string, path: string, ready: string][] = []

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser(WINDOW_MIN_VIEWPORT)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  rmSync(files, { recursive: true, force: true })
})

/** Answers once no command of the page is on its way and the page has drawn what came back. */
async function settled(page: Page, pending: Set<unknown>): Promise<void> {
  await expect.poll(() => pending.size).toBe(0)
  await pageDrew(page)
  await expect.poll(() => pending.size).toBe(0)
}

/** What of the document lies outside the window, and what the wheel at its left (over the sidebar) moved. */
async function windowFaults(page: Page): Promise<string[]> {
  const faults: string[] = []
  const { height, inner } = await page.evaluate(() => ({
    height: document.scrollingElement!.scrollHeight,
    inner: window.innerHeight,
  }))
  if (height > inner) faults.push(`document ${height} px high in a window of ${inner} px`)
  await page.mouse.move(120, inner - 120)
  await page.mouse.wheel(0, 800)
  await pageDrew(page)
  const moved = await page.evaluate(() => window.scrollY)
  if (moved !== 0) faults.push(`the wheel at the left scrolled the window by ${moved} px`)
  return faults
}

test('the first-run form with its errors scrolls inside the window, and the document does not', async () => {
  const { page } = browser
  await page.goto(`${backend.url}/#/`)
  const submit = page.getByRole('button', { name: 'Arbeitsbereich anlegen' })
  await submit.waitFor()
  // Sent empty, every field shows its error under it and the banner above the fields.
  for (const name of ['organization_name', 'owner_display_name', 'device_name']) await page.locator(`input[name="${name}"]`).fill('')
  await submit.click()
  await page.locator('form [role="alert"]').first().waitFor()
  await settled(page, new Set())
  expect(await windowFaults(page)).toEqual([])
  // The whole form stays reachable.
  await submit.scrollIntoViewIfNeeded()
  const box = (await submit.boundingBox())!
  expect(box.y + box.height).toBeLessThanOrEqual(WINDOW_MIN_VIEWPORT.height)
  await page.locator('input[name="device_name"]').fill('Werkstatt-PC')
})

test('seeding every page with data', async () => {
  const { page } = browser
  await setUpWorkspace(page, backend.url)
  await configureInvoicing(backend)
  const seeded = await seed(backend, { customers: 40, vehicles: 20, jobs: 40 })
  const customer = seeded.customers[1].id
  const vehicle = seeded.vehicles[1].id

  // An open job of the vehicle with a calculation, a photo and generated documents, and a
  // billed job whose documents hold the invoice's archived PDF beside a generated one.
  const job = await backend.call<Job>('create_job', {
    opId: randomUUID(),
    data: { customer_id: customer, vehicle_id: vehicle, damage_description: 'Hagel auf Dach und Haube' },
  })
  const stored = await backend.call<{ data: { panels: unknown[] } }>('get_case', { id: job.id })
  stored.data.panels.push({
    panel: 'dach',
    aluminium: false,
    adhesive: false,
    dent_count: 12,
    pricing: { kind: 'price', amount: 48000 },
    note: null,
  })
  await backend.call('save_calculation', { opId: randomUUID(), jobId: job.id, expectedVersion: null, data: stored.data })
  const photo = await writeImage(page, join(files, 'dach.jpg'), 'image/jpeg', '#2563eb')
  await backend.call('test.queue_dialog', { paths: [photo] })
  await backend.call('import_photos', { jobId: job.id, panel: 'dach' })
  for (const kind of ['repair_order', 'handover', 'photo_report']) {
    await backend.call('generate_case_document', {
      opId: randomUUID(),
      jobId: job.id,
      kind,
      options: { tax_code: null, note: null },
    })
  }
  const invoice = await issueInvoice(backend, customer, { cents: 50000, issueDate: dayFromToday(-1), termsDays: 0 })
  const billed = invoice.job
  await backend.call('issued_document_pdf', { id: invoice.id })
  // A second invoice of the job whose PDF is still to archive: its row sits above the table.
  const second = await backend.call<{ id: string; version: number }>('create_draft', {
    opId: randomUUID(),
    data: {
      customer_id: customer,
      job_id: billed.id,
      service_date: dayFromToday(0),
      lines: [
        { description: 'Nacharbeit Haube', quantity: '1', unit: 'Stk', unit_price: 9000, discount_percent: '0', tax_code: 'ust19' },
      ],
      customer_notes: null,
      payment_terms_days: null,
    },
  })
  await backend.call('issue_invoice', { opId: randomUUID(), draftId: second.id, version: second.version, issueDate: dayFromToday(0) })
  await backend.call('generate_case_document', {
    opId: randomUUID(),
    jobId: billed.id,
    kind: 'repair_order',
    options: { tax_code: null, note: null },
  })
  const draft = await backend.call<{ id: string }>('create_draft_from_calculation', {
    opId: randomUUID(),
    jobId: job.id,
    taxCode: 'ust19',
  })
  await newJob(backend, customer)

  const caseReady = (tab: string) => (tab === 'dokumente' ? '[data-section="documents"] table' : 'main h1')
  routes = [
    ['Startseite', '/', 'main h1'],
    ['Kunden', '/kunden', 'main tbody tr'],
    ['Kunde', `/kunden/${customer}`, '[data-section="jobs"]'],
    ['Kalender', '/kalender', 'main h1'],
    ['Fahrzeuge', '/fahrzeuge', 'main tbody tr'],
    ['Neues Fahrzeug', '/fahrzeuge/neu', 'main h1'],
    ['Fahrzeug', `/fahrzeuge/${vehicle}?tab=fahrzeug`, 'main h1'],
    ...CASE_TABS.map((tab): [string, string, string] => [
      `Fahrzeug, Auftrag ${tab}`,
      `/fahrzeuge/${vehicle}?tab=${tab}&auftrag=${job.id}`,
      caseReady(tab),
    ]),
    ['Aufträge', '/auftraege', 'main tbody tr'],
    ...CASE_TABS.map((tab): [string, string, string] => [`Auftrag ${tab}`, `/auftraege/${job.id}?tab=${tab}`, caseReady(tab)]),
    ...CASE_TABS.map((tab): [string, string, string] => [
      `Abgerechneter Auftrag ${tab}`,
      `/auftraege/${billed.id}?tab=${tab}`,
      caseReady(tab),
    ]),
    ['Rechnungen', '/rechnungen', 'main h1'],
    ['Entwürfe', '/rechnungen?tab=entwuerfe', 'main tbody tr'],
    ['Entwurf', `/rechnungen/entwurf/${draft.id}`, 'main h1'],
    ['Rechnung', `/rechnungen/beleg/${invoice.id}`, '[data-section="reminders"]'],
    ['Buchhaltung', '/buchhaltung', 'main h1'],
    ...SETTINGS_TABS.map((tab): [string, string, string] => [`Einstellungen ${tab}`, `/einstellungen?tab=${tab}`, 'main h1']),
  ]
})

test.each([
  ['smallest', WINDOW_MIN_VIEWPORT],
  ['default', WINDOW_VIEWPORT],
])('at the window size %s no page or tab makes the window scroll', async (_name, viewport) => {
  const { page } = browser
  await page.setViewportSize(viewport)
  const pending = new Set<unknown>()
  const track = (request: { url(): string }) => {
    if (new URL(request.url()).pathname.startsWith('/ipc/')) pending.add(request)
  }
  const done = (request: unknown) => pending.delete(request)
  page.on('request', track)
  page.on('requestfinished', done)
  page.on('requestfailed', done)
  try {
    expect(routes.length).toBeGreaterThan(40)
    const faults: string[] = []
    for (const [name, path, ready] of routes) {
      await show(page, backend.url, path)
      await page.locator(ready).first().waitFor()
      await settled(page, pending)
      faults.push(...(await windowFaults(page)).map((fault) => `${name}: ${fault}`))
    }
    expect(faults).toEqual([])
  } finally {
    page.off('request', track)
    page.off('requestfinished', done)
    page.off('requestfailed', done)
  }
}, 240_000)

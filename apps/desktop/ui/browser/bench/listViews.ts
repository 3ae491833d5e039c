// How quickly the long list views answer at a workshop's real size: 5,000 customers, 5,000
// vehicles and 10,000 jobs made through the backend, then, in Chromium at the window's size,
// for each list view the time from navigation until its first rows show, and from the last
// keystroke (or filter change) until the narrowed rows show, beside the time of the backend
// command itself in the same run. It prints figures and asserts nothing about them.
//
//   npm run bench:browser            (KESTRULAN_BENCH_SCALE=0.2 for a fifth of the records)

import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, test } from 'vitest'
import {
  WINDOW_VIEWPORT,
  setUpWorkspace,
  startBackend,
  startBrowser,
  type Backend,
  type Browser,
} from '../harness'
import { DOZEN_CUSTOMERS_SEARCH, seed } from '../seed'
import type { Page } from 'playwright-core'

const SCALE = Number(process.env.KESTRULAN_BENCH_SCALE ?? '1')
const COUNTS = {
  customers: Math.round(5000 * SCALE),
  vehicles: Math.round(5000 * SCALE),
  jobs: Math.round(10000 * SCALE),
}
const RUNS = 5

let backend: Backend
let browser: Browser

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser(WINDOW_VIEWPORT)
  await setUpWorkspace(browser.page, backend.url)
}, 1_800_000)
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const figure = (values: number[]) =>
  `${median(values).toFixed(0).padStart(5)} ms  (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`

async function timed(run: () => Promise<unknown>): Promise<number> {
  const start = performance.now()
  await run()
  return performance.now() - start
}

/**
 * In the page: resolves with the time at which, after `start`, the body rows of the table
 * begin with the row `firstId` and (when `count` is given) the table holds `count` rows, once
 * that state has been painted. The count is the table's row count for assistive technology
 * when it has one (a windowed table builds only some rows), else the number of built rows.
 */
function rowsShown(page: Page, firstId: string, count: number | null): Promise<number> {
  return page.evaluate(
    ([firstId, count]) =>
      new Promise<number>((resolve) => {
        const ready = (): boolean => {
          const rows = document.querySelectorAll('tbody tr[data-id]')
          if (rows.length === 0 || rows[0].getAttribute('data-id') !== firstId) return false
          if (count === null) return true
          const table = document.querySelector('table[aria-rowcount]')
          const total = table ? Number(table.getAttribute('aria-rowcount')) - 1 : rows.length
          return total === count
        }
        const painted = (): void => {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now())))
        }
        if (ready()) return painted()
        const observer = new MutationObserver(() => {
          if (!ready()) return
          observer.disconnect()
          painted()
        })
        observer.observe(document.body, { childList: true, subtree: true, attributes: true })
      }),
    [firstId, count] as const,
  )
}

/** Navigation from the start page to `path` until the rows beginning with `firstId` show. */
async function openTime(page: Page, path: string, firstId: string): Promise<number> {
  await page.evaluate(() => (location.hash = '#/'))
  await page.getByRole('heading', { level: 1 }).first().waitFor()
  await page.waitForTimeout(300)
  const start = await page.evaluate((path) => {
    const now = performance.now()
    location.hash = `#${path}`
    return now
  }, path)
  return (await rowsShown(page, firstId, null)) - start
}

/** The page's time from the last keystroke of `text` in the search field until the rows show. */
async function searchTime(page: Page, label: string, text: string, firstId: string, count: number) {
  const field = page.getByLabel(label)
  await field.fill('')
  await page.waitForTimeout(600)
  await page.evaluate(() => {
    const w = window as unknown as { lastInput: number }
    document.addEventListener('input', () => (w.lastInput = performance.now()), { capture: true })
  })
  const shown = rowsShown(page, firstId, count)
  await field.pressSequentially(text, { delay: 40 })
  const end = await shown
  const last = await page.evaluate(() => (window as unknown as { lastInput: number }).lastInput)
  return end - last
}

/** The page's time from choosing `label` in the select named `name` until the rows show. */
async function filterTime(page: Page, name: string, label: string, firstId: string, count: number) {
  const select = page.locator(`select[name="${name}"]`)
  const shown = rowsShown(page, firstId, count)
  const start = await page.evaluate(() => performance.now())
  await select.selectOption({ label })
  const end = await shown
  return end - start
}

/** The backend command's own time, seen from outside the page. */
async function backendTime(command: string, args: Record<string, unknown>): Promise<number[]> {
  const times: number[] = []
  for (let i = 0; i < RUNS; i++) times.push(await timed(() => backend.call(command, args)))
  return times
}

interface Row {
  id: string
}

test('list views at a workshop size', { timeout: 1_800_000 }, async () => {
  const { page } = browser
  const seedTime = await timed(() => seed(backend, COUNTS))
  // A dozen jobs in one status other than the first, for the status filter.
  const all = await backend.call<(Row & { version: number })[]>('list_jobs', { status: null })
  for (const job of all.slice(100, 112)) {
    await backend.call('change_job_status', { opId: randomUUID(), id: job.id, version: job.version, to: 'besichtigung' })
  }

  const lines: string[] = [
    `seeded ${COUNTS.customers} customers, ${COUNTS.vehicles} vehicles, ${COUNTS.jobs} jobs in ${(seedTime / 1000).toFixed(0)} s`,
    `viewport ${WINDOW_VIEWPORT.width}x${WINDOW_VIEWPORT.height}, median of ${RUNS} runs (min–max)`,
  ]
  const report = (name: string, values: number[]) => lines.push(`${name.padEnd(52)} ${figure(values)}`)

  // Customers.
  const customers = await backend.call<Row[]>('list_customers', { search: '', includeArchived: false })
  const code = DOZEN_CUSTOMERS_SEARCH
  const found = await backend.call<Row[]>('list_customers', { search: code, includeArchived: false })
  report('list_customers (all), backend', await backendTime('list_customers', { search: '', includeArchived: false }))
  report(`list_customers ("${code}"), backend`, await backendTime('list_customers', { search: code, includeArchived: false }))
  const open: number[] = []
  for (let i = 0; i < RUNS; i++) open.push(await openTime(page, '/kunden', customers[0].id))
  report(`Kunden: navigation → first rows (${customers.length})`, open)
  const search: number[] = []
  for (let i = 0; i < RUNS; i++) search.push(await searchTime(page, 'Kunden suchen', code, found[0].id, found.length))
  report(`Kunden: last keystroke → ${found.length} rows (incl. 200 ms wait)`, search)

  // Jobs.
  const jobs = await backend.call<Row[]>('list_jobs', { status: null })
  const inspected = await backend.call<Row[]>('list_jobs', { status: 'besichtigung' })
  report('list_jobs (all), backend', await backendTime('list_jobs', { status: null }))
  report('list_jobs ("besichtigung"), backend', await backendTime('list_jobs', { status: 'besichtigung' }))
  const openJobs: number[] = []
  for (let i = 0; i < RUNS; i++) openJobs.push(await openTime(page, '/auftraege', jobs[0].id))
  report(`Aufträge: navigation → first rows (${jobs.length})`, openJobs)
  const filter: number[] = []
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => (location.hash = '#/'))
    await openTime(page, '/auftraege', jobs[0].id)
    filter.push(await filterTime(page, 'status_filter', 'Besichtigung', inspected[0].id, inspected.length))
  }
  report(`Aufträge: status filter → ${inspected.length} rows (no wait)`, filter)

  // Vehicles, once their list view shows a table.
  const vehicles = await backend.call<Row[]>('list_vehicles', { customerId: null, search: '' })
  report('list_vehicles (all), backend', await backendTime('list_vehicles', { customerId: null, search: '' }))
  await page.evaluate(() => (location.hash = '#/fahrzeuge'))
  const hasTable = await page
    .locator('table')
    .waitFor({ timeout: 5000 })
    .then(() => true)
    .catch(() => false)
  if (hasTable) {
    const plate = 'M-KS 1234'
    const plates = await backend.call<Row[]>('list_vehicles', { customerId: null, search: plate })
    const openVehicles: number[] = []
    for (let i = 0; i < RUNS; i++) openVehicles.push(await openTime(page, '/fahrzeuge', vehicles[0].id))
    report(`Fahrzeuge: navigation → first rows (${vehicles.length})`, openVehicles)
    const searchVehicles: number[] = []
    for (let i = 0; i < RUNS; i++) {
      searchVehicles.push(await searchTime(page, 'Fahrzeuge suchen', plate, plates[0].id, plates.length))
    }
    report(`Fahrzeuge: last keystroke → ${plates.length} rows (incl. 200 ms wait)`, searchVehicles)
  } else {
    lines.push('Fahrzeuge: the view shows no table yet')
  }

  console.log(`\n${lines.join('\n')}\n`)
})

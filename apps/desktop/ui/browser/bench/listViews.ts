// How quickly the long list views answer at a workshop's real size: 5,000 customers, 5,000
// vehicles and 10,000 jobs made through the backend, then, in Chromium at the window's size,
// for each list view the time from navigation until its first rows show and until all of them
// are in the table (each also counted from the first byte of the answer: the page's own part),
// and from the last keystroke (or filter change) until the narrowed rows show, beside the time
// of the backend command itself in the same run. It prints figures and asserts nothing about
// them.
//
//   npm run bench:browser            (KESTRULAN_BENCH_SCALE=0.2 for a fifth of the records)
//
// Making the records takes long (about half an hour at full size); with KESTRULAN_BENCH_DATA
// naming a folder, the first run keeps its data there and later runs start from a copy of
// it, so that two builds can be compared on the same data.

import { randomUUID } from 'node:crypto'
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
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
const KEPT = process.env.KESTRULAN_BENCH_DATA
const MARK = 'bench-seeded.json'

let backend: Backend
let browser: Browser
let copy: string | null = null
let seedTime = 0

/** Starts the backend on seeded data: a copy of the kept data, or data made now. */
async function seededBackend(): Promise<Backend> {
  if (KEPT && existsSync(join(KEPT, MARK))) {
    const kept = JSON.parse(readFileSync(join(KEPT, MARK), 'utf8'))
    if (JSON.stringify(kept) !== JSON.stringify(COUNTS)) throw new Error(`${KEPT} holds ${JSON.stringify(kept)}`)
    copy = mkdtempSync(join(tmpdir(), 'kestrulan-bench-data-'))
    cpSync(KEPT, copy, { recursive: true })
    return startBackend({ dataDir: copy })
  }
  const started = await startBackend(KEPT ? { dataDir: KEPT } : {})
  await setUpWorkspace(browser.page, started.url)
  const start = performance.now()
  await seed(started, COUNTS)
  // A dozen jobs in one status other than the first, for the status filter.
  const all = await started.call<{ id: string; version: number }[]>('list_jobs', { status: null })
  for (const job of all.slice(100, 112)) {
    await started.call('change_job_status', { opId: randomUUID(), id: job.id, version: job.version, to: 'besichtigung' })
  }
  seedTime = performance.now() - start
  if (KEPT) writeFileSync(join(KEPT, MARK), JSON.stringify(COUNTS))
  return started
}

beforeAll(async () => {
  browser = await startBrowser(WINDOW_VIEWPORT)
  backend = await seededBackend()
}, 3_600_000)
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  if (copy) rmSync(copy, { recursive: true, force: true })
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

/**
 * Navigation from the start page to `path` until the rows beginning with `firstId` show, or,
 * with `count`, until all `count` rows are in the table (a long list shows its first rows
 * before the rest has arrived); and the page's own part of it, from the first byte of the
 * answer of `command`.
 */
async function openTimes(page: Page, path: string, command: string, firstId: string, count: number | null = null) {
  await page.evaluate(() => (location.hash = '#/'))
  await page.getByRole('heading', { level: 1 }).first().waitFor()
  await page.waitForTimeout(300)
  const start = await page.evaluate((path) => {
    performance.clearResourceTimings()
    const now = performance.now()
    location.hash = `#${path}`
    return now
  }, path)
  const shown = await rowsShown(page, firstId, count)
  // The answer's timing entry is made once all of it has arrived.
  const answered = await page.evaluate(
    (command) =>
      new Promise<number>((resolve) => {
        const look = (): void => {
          const entry = (performance.getEntriesByType('resource') as PerformanceResourceTiming[])
            .filter((candidate) => new URL(candidate.name).pathname === `/ipc/${command}`)
            .at(-1)
          if (entry) resolve(entry.responseStart)
          else setTimeout(look, 20)
        }
        look()
      }),
    command,
  )
  return { navigation: shown - start, page: shown - answered }
}

/** Both figures of `openTimes` over RUNS runs, reported under `name`. */
async function reportOpen(
  report: (name: string, values: number[]) => void,
  name: string,
  ...args: Parameters<typeof openTimes>
) {
  const runs = []
  for (let i = 0; i < RUNS; i++) runs.push(await openTimes(...args))
  report(`${name}`, runs.map((run) => run.navigation))
  report('  of it from the answer\'s first byte', runs.map((run) => run.page))
}

async function openTime(page: Page, path: string, command: string, firstId: string): Promise<number> {
  return (await openTimes(page, path, command, firstId)).navigation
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

/** The page's time to fetch and decode a command's answer, without showing it. */
async function fetchTime(page: Page, command: string, args: Record<string, unknown>): Promise<number[]> {
  const times: number[] = []
  for (let i = 0; i < RUNS; i++) {
    times.push(
      await page.evaluate(
        async ([command, args]) => {
          const start = performance.now()
          const response = await fetch(`/ipc/${command}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(args),
          })
          JSON.parse(await response.text())
          return performance.now() - start
        },
        [command, args] as const,
      ),
    )
  }
  return times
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
  await page.goto(`${backend.url}/#/`)
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor()

  // Each figure is printed as soon as it is measured.
  const report = (name: string, values: number[]) => console.log(`${name.padEnd(52)} ${figure(values)}`)
  console.log(
    `${COUNTS.customers} customers, ${COUNTS.vehicles} vehicles, ${COUNTS.jobs} jobs` +
      (seedTime > 0 ? `, made in ${(seedTime / 1000).toFixed(0)} s` : ', from kept data'),
  )
  console.log(`viewport ${WINDOW_VIEWPORT.width}x${WINDOW_VIEWPORT.height}, median of ${RUNS} runs (min–max)`)

  // Customers.
  const customers = await backend.call<Row[]>('list_customers', { search: '', includeArchived: false })
  const code = DOZEN_CUSTOMERS_SEARCH
  const found = await backend.call<Row[]>('list_customers', { search: code, includeArchived: false })
  report('list_customers (all), backend', await backendTime('list_customers', { search: '', includeArchived: false }))
  report('list_customers (all), fetch + decode in the page', await fetchTime(page, 'list_customers', { search: '', includeArchived: false }))
  report(`list_customers ("${code}"), backend`, await backendTime('list_customers', { search: code, includeArchived: false }))
  await reportOpen(report, `Kunden: navigation → first rows (${customers.length})`, page, '/kunden', 'list_customers', customers[0].id)
  await reportOpen(report, `Kunden: navigation → all ${customers.length} rows`, page, '/kunden', 'list_customers', customers[0].id, customers.length)
  const search: number[] = []
  for (let i = 0; i < RUNS; i++) search.push(await searchTime(page, 'Kunden suchen', code, found[0].id, found.length))
  report(`Kunden: last keystroke → ${found.length} rows (incl. 200 ms wait)`, search)

  // Jobs.
  const jobs = await backend.call<Row[]>('list_jobs', { status: null })
  const inspected = await backend.call<Row[]>('list_jobs', { status: 'besichtigung' })
  report('list_jobs (all), backend', await backendTime('list_jobs', { status: null }))
  report('list_jobs (all), fetch + decode in the page', await fetchTime(page, 'list_jobs', { status: null }))
  report('list_jobs ("besichtigung"), backend', await backendTime('list_jobs', { status: 'besichtigung' }))
  await reportOpen(report, `Aufträge: navigation → first rows (${jobs.length})`, page, '/auftraege', 'list_jobs', jobs[0].id)
  const openRows = (jobs as (Row & { status: string })[]).filter((job) => !['bezahlt', 'storniert'].includes(job.status))
  await reportOpen(report, `Aufträge: navigation → all ${openRows.length} open rows`, page, '/auftraege', 'list_jobs', jobs[0].id, openRows.length)
  const filter: number[] = []
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => (location.hash = '#/'))
    await openTime(page, '/auftraege', 'list_jobs', jobs[0].id)
    filter.push(await filterTime(page, 'status_filter', 'Besichtigung', inspected[0].id, inspected.length))
  }
  report(`Aufträge: status filter → ${inspected.length} rows (no wait)`, filter)

  // Vehicles, once their list view shows a table.
  const vehicles = await backend.call<Row[]>('list_vehicles', { customerId: null, search: '' })
  report('list_vehicles (all), backend', await backendTime('list_vehicles', { customerId: null, search: '' }))
  await page.evaluate(() => (location.hash = '#/fahrzeuge'))
  const hasTable = await page
    .locator(`tr[data-id="${vehicles[0].id}"]`)
    .waitFor({ timeout: 10_000 })
    .then(() => true)
    .catch(() => false)
  if (hasTable) {
    const plate = 'M-KS 1234'
    const plates = await backend.call<Row[]>('list_vehicles', { customerId: null, search: plate })
    await reportOpen(report, `Fahrzeuge: navigation → first rows (${vehicles.length})`, page, '/fahrzeuge', 'list_vehicles', vehicles[0].id)
    await reportOpen(report, `Fahrzeuge: navigation → all ${vehicles.length} rows`, page, '/fahrzeuge', 'list_vehicles', vehicles[0].id, vehicles.length)
    const searchVehicles: number[] = []
    for (let i = 0; i < RUNS; i++) {
      searchVehicles.push(await searchTime(page, 'Fahrzeuge suchen', plate, plates[0].id, plates.length))
    }
    report(`Fahrzeuge: last keystroke → ${plates.length} rows (incl. 200 ms wait)`, searchVehicles)
  } else {
    console.log('Fahrzeuge: the view shows no table yet')
  }
})

// Long lists build only the rows near the visible part; these tests check that such a list
// still behaves as a whole one: every row can be reached by scrolling and by keyboard, rows
// open their records, and searching and filtering narrow the list.

import { randomUUID } from 'node:crypto'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { setUpWorkspace, show, startBackend, startBrowser, startClock, type Backend, type Browser } from './harness'
import { seed } from './seed'

const CUSTOMERS = 1200
const JOBS = 400
// The private customers 12 and 120 to 129 (last names end in the index).
const SEARCH = '-12'

let backend: Backend
let browser: Browser

// Seeding the long lists takes longer than a hook usually may.
const SEED_LIMIT_MS = 300_000

beforeAll(async () => {
  startClock(SEED_LIMIT_MS)
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  await seed(backend, { customers: CUSTOMERS, jobs: JOBS })
}, SEED_LIMIT_MS)
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

interface Row {
  id: string
  version: number
  job_number: string
}

const builtIds = (page: Page) =>
  page.locator('tbody tr[data-id]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-id')))

/** Whether the row of `id` is built and lies inside the window. */
async function rowInView(page: Page, id: string): Promise<boolean> {
  return page.evaluate((id) => {
    const box = document.querySelector(`tr[data-id="${id}"]`)?.getBoundingClientRect()
    return box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight
  }, id)
}

/** No error reached the page's last line of defence (it shows them as a toast). */
async function expectNoErrorShown(page: Page) {
  expect(await page.getByText('Etwas ist schiefgelaufen').count()).toBe(0)
}

/** The built rows are one run of the answer, in its order. */
async function expectRunOfAnswer(page: Page, answer: Row[]) {
  const ids = await builtIds(page)
  const first = answer.findIndex((row) => row.id === ids[0])
  expect(first).toBeGreaterThanOrEqual(0)
  expect(ids).toEqual(answer.slice(first, first + ids.length).map((row) => row.id))
}

test('a long customer list scrolls to its last row by wheel and keyboard, opens rows and narrows by search', async () => {
  const { page } = browser
  const answer = await backend.call<Row[]>('list_customers', { search: '', includeArchived: false })
  expect(answer).toHaveLength(CUSTOMERS)
  const last = answer.at(-1)!

  await show(page, backend.url, '/kunden')
  await expect.poll(() => rowInView(page, answer[0].id)).toBe(true)
  // Only part of the rows is built, and the table tells the full count once the answer has come.
  await expect.poll(() => page.locator('table').getAttribute('aria-rowcount')).toBe(String(CUSTOMERS + 1))
  expect((await builtIds(page)).length).toBeLessThan(100)
  await expectRunOfAnswer(page, answer)

  // The wheel: half-way down, the rows there are built in the answer's order.
  await page.mouse.move(700, 500)
  for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 2500)
  await expect.poll(async () => (await builtIds(page)).includes(answer[0].id)).toBe(false)
  await expectRunOfAnswer(page, answer)

  // The keyboard: End reaches the last row, Home the first again.
  await page.locator('h1').click()
  await page.keyboard.press('End')
  await expect.poll(() => rowInView(page, last.id)).toBe(true)
  expect(await page.locator(`tr[data-id="${last.id}"]`).getAttribute('aria-rowindex')).toBe(String(CUSTOMERS + 1))
  await expectRunOfAnswer(page, answer)
  await page.keyboard.press('Home')
  await expect.poll(() => rowInView(page, answer[0].id)).toBe(true)
  await expectNoErrorShown(page)

  // The last row opens its customer.
  await page.keyboard.press('End')
  await expect.poll(() => rowInView(page, last.id)).toBe(true)
  await page.locator(`tr[data-id="${last.id}"]`).click()
  await page.waitForURL(new RegExp(`#/kunden/${last.id}$`))

  // Searching narrows the long list to the matching rows, all built.
  const found = await backend.call<Row[]>('list_customers', { search: SEARCH, includeArchived: false })
  expect(found.length).toBeGreaterThan(1)
  await show(page, backend.url, '/kunden')
  await page.getByLabel('Kunden suchen').fill(SEARCH)
  await expect.poll(() => builtIds(page)).toEqual(found.map((row) => row.id))
  expect(await page.locator('table').getAttribute('aria-rowcount')).toBe(String(found.length + 1))
  await page.getByLabel('Kunden suchen').fill('')
  await expect.poll(() => page.locator('table').getAttribute('aria-rowcount')).toBe(String(CUSTOMERS + 1))
  await expectNoErrorShown(page)
})

test('a long job list reaches its oldest job, opens it, and the status filter narrows it', async () => {
  const { page } = browser
  const all = await backend.call<Row[]>('list_jobs', { status: null })
  expect(all).toHaveLength(JOBS)
  const cancelled = all[JOBS / 2]
  await backend.call('change_job_status', { opId: randomUUID(), id: cancelled.id, version: cancelled.version, to: 'storniert' })
  // "Offene Aufträge" leaves the cancelled job out.
  const open = all.filter((job) => job.id !== cancelled.id)
  const oldest = open.at(-1)!

  await show(page, backend.url, '/auftraege')
  await expect.poll(() => rowInView(page, open[0].id)).toBe(true)
  await expect.poll(() => page.locator('table').getAttribute('aria-rowcount')).toBe(String(open.length + 1))
  expect((await builtIds(page)).length).toBeLessThan(100)

  await page.locator('h1').click()
  await page.keyboard.press('End')
  await expect.poll(() => rowInView(page, oldest.id)).toBe(true)
  await expectRunOfAnswer(page, open)
  await page.locator(`tr[data-id="${oldest.id}"]`).click()
  await page.waitForURL(new RegExp(`#/auftraege/${oldest.id}$`))

  await show(page, backend.url, '/auftraege')
  await page.getByLabel('Status filtern').selectOption({ label: 'Storniert' })
  await expect.poll(() => builtIds(page)).toEqual([cancelled.id])
  await expectNoErrorShown(page)
})

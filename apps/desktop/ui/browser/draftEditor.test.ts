// The draft editor at the window's two sizes: resizing it raises no error.

import { randomUUID } from 'node:crypto'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  TEST_VIEWPORT,
  WINDOW_MIN_VIEWPORT,
  WINDOW_VIEWPORT,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing, dayFromToday, newCustomer } from './invoicing'

let backend: Backend
let browser: Browser
let customerId: string

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  await configureInvoicing(backend)
  customerId = await newCustomer(backend, 'Rita', 'Rechnung')
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

const line = (description: string, cents: number) => ({
  description, quantity: '1', unit: 'Stk', unit_price: cents, discount_percent: '0', tax_code: 'ust19',
})

/** A draft without a job over the given lines, as the backend stores it. */
const newDraft = (lines: ReturnType<typeof line>[]) =>
  backend.call<{ id: string; version: number }>('create_draft', {
    opId: randomUUID(),
    data: { customer_id: customerId, job_id: null, service_date: dayFromToday(0), lines, customer_notes: null, payment_terms_days: null },
  })

/** Waits until the page has drawn two more frames: what a resize sets off has happened. */
const settled = (page: Page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))

test('resizing the draft editor between the window\'s two sizes raises no error and keeps every description whole', async () => {
  const { page } = browser
  const draft = await newDraft([
    line('Ausbeulen ohne Lackieren: Stoßfänger vorne und hinten, Kotflügel links (12 Dellen · 2,5 Std., Aluminium, Klebetechnik, Drucktechnik)', 9500),
    line('Clip', 125),
  ])
  const logged = recordCalls(page, 'log_frontend_error')
  await page.setViewportSize(WINDOW_VIEWPORT)
  try {
    await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
    const description = page.getByLabel('Beschreibung Position 1')
    await description.waitFor()
    const size = () => description.evaluate((element) => ({ height: element.clientHeight, needed: element.scrollHeight }))
    const heights: Record<string, number> = {}
    for (let round = 0; round < 4; round++) {
      for (const [name, viewport] of [['small', WINDOW_MIN_VIEWPORT], ['default', WINDOW_VIEWPORT]] as const) {
        await page.setViewportSize(viewport)
        await settled(page)
        const { height, needed } = await size()
        expect(needed, `${name} window, round ${round}`).toBeLessThanOrEqual(height)
        heights[name] = height
      }
    }
    // The text wraps to more lines in the small window: the sizes really changed its height.
    expect(heights.small).toBeGreaterThan(heights.default)
    await page.waitForTimeout(200)
    expect(await page.getByText('Etwas ist schiefgelaufen', { exact: false }).count()).toBe(0)
    expect(logged).toEqual([])
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

// The draft editor at the window's two sizes: resizing it raises no error, its position
// numbers and Netto figures stand on the line of the inputs beside them, and the issue dialog
// never shows an amount other than the one of the draft it issues.

import { randomUUID } from 'node:crypto'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  TEST_VIEWPORT,
  WINDOW_MIN_VIEWPORT,
  WINDOW_VIEWPORT,
  holdCalls,
  pageDrew,
  pageWaited,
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


const row = (page: Page, n: number) => page.locator('[data-section="lines"] tbody tr').nth(n)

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
        await pageDrew(page)
        const { height, needed } = await size()
        expect(needed, `${name} window, round ${round}`).toBeLessThanOrEqual(height)
        heights[name] = height
      }
    }
    // The text wraps to more lines in the small window: the sizes really changed its height.
    expect(heights.small).toBeGreaterThan(heights.default)
    await pageWaited(page, 200)
    expect(await page.getByText('Etwas ist schiefgelaufen', { exact: false }).count()).toBe(0)
    expect(logged).toEqual([])
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

test('the position numbers and Netto figures stand on the line of the inputs\' text at both window sizes', async () => {
  const { page } = browser
  const draft = await newDraft([
    line('Ausbeulen ohne Lackieren: Motorhaube (8 Dellen, Aluminium)', 45000),
    line('Clip', 125),
  ])
  // An input centres its line of text; a cell's text is measured by the box of its glyphs.
  const textMiddle = (cell: Element) => {
    const range = document.createRange()
    range.selectNodeContents(cell)
    const box = range.getBoundingClientRect()
    return box.top + box.height / 2
  }
  const boxMiddle = (element: Element) => {
    const box = element.getBoundingClientRect()
    return box.top + box.height / 2
  }
  try {
    for (const viewport of [WINDOW_VIEWPORT, WINDOW_MIN_VIEWPORT]) {
      await page.setViewportSize(viewport)
      await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
      await expect.poll(() => row(page, 1).locator('[data-cell="net"]').innerText()).toBe('1,25 €')
      for (const n of [0, 1]) {
        const price = await row(page, n).locator('input[name="unit_price"]').evaluate(boxMiddle)
        const quantity = await row(page, n).locator('input[name="quantity"]').evaluate(boxMiddle)
        expect(Math.abs(price - quantity)).toBeLessThanOrEqual(0.5)
        for (const cell of ['td:first-child', '[data-cell="net"]']) {
          const text = await row(page, n).locator(cell).evaluate(textMiddle)
          expect(Math.abs(text - price), `${viewport.width}×${viewport.height}, line ${n + 1}, ${cell}`).toBeLessThanOrEqual(1.5)
        }
      }
    }
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

test('a price changed and "Ausstellen" clicked at once: the dialog shows the saved draft\'s amount or none, and issues that amount', async () => {
  const { page } = browser
  const draft = await newDraft([line('Dellenentfernung Dach', 500000), line('Versiegelung', 103500)])
  const issues = recordCalls(page, 'issue_invoice')
  const updates = recordCalls(page, 'update_draft')
  await show(page, backend.url, `/rechnungen/entwurf/${draft.id}`)
  await expect.poll(() => page.locator('[data-total="gross"]').innerText()).toBe('7.181,65 €')

  // Every amount the dialog ever shows is noted as it appears.
  await page.evaluate(() => {
    const shown: string[] = []
    Object.assign(window, { shownAmounts: shown })
    const note = () => {
      const match = /Rechnungsbetrag: ([^\n]*)/.exec(document.querySelector<HTMLElement>('dialog[open]')?.innerText ?? '')
      if (match && shown.at(-1) !== match[1]) shown.push(match[1])
    }
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
  })
  // The calculations are answered only once the dialog stands, as a busy computer may answer late.
  const held = await holdCalls(page, 'preview_draft')
  const dialog = page.locator('dialog[open]')
  try {
    await row(page, 1).getByLabel('Einzelpreis').fill('2.035,00')
    await page.getByRole('button', { name: 'Ausstellen' }).click()
    await dialog.getByText('Rechnung ausstellen?').waitFor()
  } finally {
    await held.stop()
  }
  await expect.poll(() => dialog.innerText()).toContain('Rechnungsbetrag: 8.371,65 €')
  expect(await page.evaluate(() => (window as unknown as { shownAmounts: string[] }).shownAmounts)).toEqual(['8.371,65 €'])
  expect(updates).toHaveLength(1)

  await page.locator('dialog[open]').getByRole('button', { name: 'Verbindlich ausstellen' }).click()
  await page.waitForURL(/#\/rechnungen\/beleg\/[0-9a-f-]{36}$/)
  expect(issues).toHaveLength(1)
  expect(issues[0]).toMatchObject({ draftId: draft.id, version: draft.version + 1 })
  const issued = await backend.call<{ document: { snapshot: { totals: { gross: number } } } }>('get_document', {
    id: page.url().split('/').at(-1),
  })
  expect(issued.document.snapshot.totals.gross).toBe(837165)
})

import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  dayOfCurrentMonth,
  individual,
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
let customerId: string

interface Job {
  id: string
  job_number: string
}

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  const customer = await backend.call<{ id: string }>('create_customer', {
    opId: randomUUID(),
    data: individual('Karl', 'Kalender'),
  })
  customerId = customer.id
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

const newJob = (data: Record<string, unknown> = {}) =>
  backend.call<Job>('create_job', { opId: randomUUID(), data: { customer_id: customerId, ...data } })

test('plan a job in the calendar and see it on its day', async () => {
  const { page } = browser
  const job = await newJob({ damage_description: 'Parkschaden' })
  const day = dayOfCurrentMonth(14)
  const repairStart = dayOfCurrentMonth(16)
  const repairEnd = dayOfCurrentMonth(17)

  await show(page, backend.url, `/kalender`)
  const cell = (date: string) => page.locator(`[data-day="${date}"]`)
  await cell(day).dblclick()
  const dialog = page.locator('dialog[open]')
  await dialog.locator('select[name="job"]').selectOption(job.id)
  await expect.poll(() => dialog.locator('input[name="appointment"]').inputValue()).toBe(`${day}T09:00`)
  await dialog.locator('input[name="repair_start"]').fill(repairStart)
  await dialog.locator('input[name="repair_end"]').fill(repairEnd)
  await dialog.locator('input[name="repair_location"]').fill('Werkstatt')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await toast(page, `Termin für ${job.job_number} gespeichert`)

  await expect.poll(() => cell(day).locator('[data-kind]').allInnerTexts()).toEqual([`09:00 ${job.job_number}`])
  for (const date of [repairStart, repairEnd]) {
    await expect.poll(() => cell(date).locator('[data-kind="repair"]').allInnerTexts()).toEqual([job.job_number])
  }
  await cell(day).click()
  const panel = page.locator('[data-role="day-panel"]')
  await expect.poll(() => panel.innerText()).toContain('Termin 09:00 Uhr')
  await expect.poll(() => panel.innerText()).toContain(`${job.job_number} · Karl Kalender`)
  await cell(repairStart).click()
  await expect.poll(() => panel.innerText()).toContain('Werkstatt')
})

test('a day with five entries shows three chips and "+2 weitere"', async () => {
  const { page } = browser
  const day = dayOfCurrentMonth(21)
  for (let i = 0; i < 3; i++) await newJob({ repair_start: day })
  for (let i = 0; i < 2; i++) await newJob({ repair_start: day, repair_end: dayOfCurrentMonth(22) })

  await show(page, backend.url, `/kalender`)
  const cell = page.locator(`[data-day="${day}"]`)
  await expect.poll(() => cell.locator('[data-kind]').count()).toBe(3)
  expect(await cell.locator('[data-role="more"]').innerText()).toBe('+2 weitere')
  await cell.click()
  await expect.poll(() => page.locator('[data-role="day-panel"] [data-kind]').count()).toBe(5)
})

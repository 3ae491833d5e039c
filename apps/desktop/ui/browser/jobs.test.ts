import { randomUUID } from 'node:crypto'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  TEST_VIEWPORT,
  WINDOW_MIN_VIEWPORT,
  hiddenCells,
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

interface Job {
  id: string
  job_number: string
  status: string
  version: number
}
interface JobRow extends Job {
  allowed_transitions: string[]
}

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

async function newCustomer(last: string): Promise<string> {
  const customer = await backend.call<{ id: string }>('create_customer', {
    opId: randomUUID(),
    data: individual('Eva', last),
  })
  return customer.id
}

async function changeStatus(job: Job, to: string): Promise<Job> {
  const row = await backend.call<JobRow>('get_job', { id: job.id })
  expect(row.allowed_transitions).toContain(to)
  return backend.call<Job>('change_job_status', { opId: randomUUID(), id: job.id, version: row.version, to })
}

const statusCell = (number: string) =>
  browser.page.locator('tbody tr', { hasText: number }).locator('td').nth(1)

test('create a job for a customer and move it through the allowed transitions', async () => {
  const { page } = browser
  const customerId = await newCustomer('Auftraggeberin')
  await show(page, backend.url, `/kunden/${customerId}`)
  await page.getByText('Keine Aufträge.').waitFor()
  await page.getByRole('button', { name: 'Auftrag', exact: true }).click()
  const dialog = page.locator('dialog[open]')
  await expect.poll(() => dialog.locator('select[name="customer_id"]').inputValue()).toBe(customerId)
  await dialog.locator('textarea[name="damage_description"]').fill('Hagel an Dach und Motorhaube')
  await dialog.getByRole('button', { name: 'Speichern' }).click()
  await page.waitForURL(/#\/auftraege\/[0-9a-f-]{36}$/)
  const jobId = page.url().split('/').at(-1)!
  let job = await backend.call<Job>('get_job', { id: jobId })
  await toast(page, `Auftrag ${job.job_number} angelegt`)
  expect(job.status).toBe('anfrage')

  const path = [
    ['besichtigung', 'Besichtigung'],
    ['kalkulation', 'Kalkulation'],
    ['angebot_erstellt', 'Angebot erstellt'],
    ['kalkulation', 'Kalkulation'],
    ['angebot_erstellt', 'Angebot erstellt'],
    ['freigegeben', 'Freigegeben'],
    ['eingeplant', 'Eingeplant'],
    ['in_bearbeitung', 'In Bearbeitung'],
    ['qualitaetskontrolle', 'Qualitätskontrolle'],
    ['in_bearbeitung', 'In Bearbeitung'],
    ['qualitaetskontrolle', 'Qualitätskontrolle'],
    ['abgeschlossen', 'Abgeschlossen'],
  ]
  for (const [status, label] of path) {
    job = await changeStatus(job, status)
    await show(page, backend.url, `/auftraege`)
    await expect.poll(() => statusCell(job.job_number).innerText()).toBe(label)
  }
  const finished = await backend.call<JobRow>('get_job', { id: jobId })
  expect(finished.allowed_transitions).toEqual(['storniert'])

  await show(page, backend.url, `/kunden/${customerId}`)
  await expect
    .poll(() => page.locator('[data-section="jobs"] tbody tr').innerText())
    .toContain('Abgeschlossen')
})

test('"Offene Aufträge" hides cancelled jobs and keeps completed ones; the other filters show them', async () => {
  const { page } = browser
  const customerId = await newCustomer('Filter')
  const make = () => backend.call<Job>('create_job', { opId: randomUUID(), data: { customer_id: customerId } })
  const open = await make()
  let cancelled = await make()
  cancelled = await changeStatus(cancelled, 'storniert')
  let completed = await make()
  completed = await changeStatus(completed, 'abgeschlossen')

  await show(page, backend.url, `/auftraege`)
  const numbers = () => page.locator('tbody tr td:first-child').allInnerTexts()
  await expect.poll(numbers).toContain(open.job_number)
  expect(await numbers()).toContain(completed.job_number)
  expect(await numbers()).not.toContain(cancelled.job_number)

  await page.getByLabel('Status filtern').selectOption({ label: 'Alle Aufträge' })
  await expect.poll(numbers).toContain(cancelled.job_number)

  await page.getByLabel('Status filtern').selectOption({ label: 'Storniert' })
  await expect.poll(numbers).toEqual([cancelled.job_number])
})

test('at the window\'s smallest size every heading of the job list shows whole, beside the others', async () => {
  const { page } = browser
  const customerId = await newCustomer('Schmal')
  await backend.call('create_job', { opId: randomUUID(), data: { customer_id: customerId } })
  await page.setViewportSize(WINDOW_MIN_VIEWPORT)
  try {
    await show(page, backend.url, '/auftraege')
    await page.locator('main tbody tr[data-id]').first().waitFor()
    expect(await hiddenCells(page.locator('main thead'))).toEqual([])
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  answerFirstCallLast,
  browserToday,
  pageWaited,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing, dayFromToday, issueInvoice, newCustomer } from './invoicing'

let backend: Backend
let browser: Browser
const files = mkdtempSync(join(tmpdir(), 'kestrulan-dashboard-files-'))

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  rmSync(files, { recursive: true, force: true })
})

const steps = () => browser.page.locator('[data-section="first-steps"]')
const quickCounts = () =>
  browser.page
    .getByRole('navigation', { name: 'Schnellzugriff' })
    .getByRole('link')
    .evaluateAll((links) => links.map((link) => (link as HTMLElement).innerText.replace(/\s+/g, ' ').trim()))

test('a new workspace greets by name, lists all four steps open and offers no report yet', async () => {
  const { page } = browser
  await show(page, backend.url, '/')
  await page.getByRole('heading', { level: 1, name: 'Willkommen, Muster Dellentechnik' }).waitFor()
  await steps().waitFor()
  const open = await steps().getByRole('link').evaluateAll((links) =>
    links.map((link) => `${(link as HTMLElement).innerText.trim()} ${link.getAttribute('data-done')}`),
  )
  expect(open).toEqual([
    'Firmendaten und Steuersätze einrichten false',
    'Ersten Kunden anlegen false',
    'Erstes Fahrzeug anlegen false',
    'Erste Rechnung erstellen false',
  ])
  expect(await quickCounts()).toEqual(['Fahrzeuge 0', 'Kunden 0', 'Aufträge 0', 'Rechnungen 0', 'Kalender'])
  const report = page.getByRole('button', { name: 'Bericht erstellen' })
  expect(await report.isDisabled()).toBe(true)
  expect(await report.getAttribute('title')).toBe('Zuerst Firmendaten einrichten')
})

test('done steps are struck through; the closed box stays away on later visits and after a reload', async () => {
  const { page } = browser
  await configureInvoicing(backend)
  const customerId = await newCustomer(backend, 'Eva', 'Start')
  await issueInvoice(backend, customerId, { cents: 10000 })
  await show(page, backend.url, '/')
  await steps().waitFor()
  await expect.poll(() => steps().locator('[data-done="true"]').count()).toBe(3)
  expect(await steps().locator('[data-done="false"]').innerText()).toBe('Erstes Fahrzeug anlegen')
  expect(await quickCounts()).toEqual(['Fahrzeuge 0', 'Kunden 1', 'Aufträge 1', 'Rechnungen 1', 'Kalender'])
  const report = page.getByRole('button', { name: 'Bericht erstellen' })
  expect(await report.getAttribute('title')).toBe('Auswertung des gewählten Zeitraums als PDF')

  await steps().getByRole('button', { name: 'Erste Schritte ausblenden' }).click()
  expect(await steps().count()).toBe(0)
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Kunden' }).click()
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Startseite' }).click()
  await page.getByRole('navigation', { name: 'Schnellzugriff' }).waitFor()
  expect(await steps().count()).toBe(0)
  await page.reload()
  await page.getByRole('navigation', { name: 'Schnellzugriff' }).waitFor()
  expect(await steps().count()).toBe(0)
  expect(await page.evaluate(() => localStorage.getItem('kestrulan.dashboard.steps-hidden'))).toBe('1')
})

const chart = (title: string) => browser.page.locator(`[data-chart="${title}"]`)
// The shown text of each match; a row whose cells are laid out by the list's grid joins its cells.
const texts = (title: string, selector: string) =>
  chart(title)
    .locator(selector)
    .evaluateAll((nodes) =>
      nodes.map((node) => {
        const cells = node.children.length > 0 ? Array.from(node.children) : [node]
        return cells
          .map((cell) => (cell as HTMLElement).innerText ?? '')
          .join(' ')
          .replace(/\s+/g, ' ')
          .trim()
      }),
    )

test('the statistics of the last six months are drawn; an inverted period sends nothing, an empty one shows no data', async () => {
  const { page } = browser
  const calls = recordCalls(page, 'statistics')
  await show(page, backend.url, '/')
  const { year, month, day } = browserToday()
  const sixMonthsAgo = new Date(Date.UTC(year, month - 7, day)).toISOString().slice(0, 10)
  const period = page.locator('[data-section="period"]')
  await expect.poll(() => period.locator('[data-total-net]').innerText()).toBe('100,00 €')
  expect(calls).toEqual([{ from: sixMonthsAgo, to: dayFromToday(0) }])
  expect(await period.locator('input[name="from"]').getAttribute('max')).toBe(dayFromToday(0))
  expect(await period.locator('input[name="to"]').getAttribute('min')).toBe(sixMonthsAgo)

  expect(await texts('Umsatz nach Kunden (netto)', '[data-bar]')).toEqual(['Eva Start 100,00 €'])
  expect(await chart('Umsatz nach Kunden (netto)').locator('[data-bar]').getAttribute('title')).toBe('Eva Start: 100,00 €')
  expect(await chart('Fahrzeuge nach Kunden').innerText()).toContain('Keine Daten')
  expect(await texts('Umsatz nach Monaten (netto)', '[data-tick]')).toEqual(['0 €', '25 €', '50 €', '75 €', '100 €'])
  expect(await chart('Umsatz nach Monaten (netto)').locator('[data-column]').count()).toBe(7)
  expect(await texts('Privat / Gewerbe (netto)', '[data-legend]')).toEqual(['Privat 100,00 € 100 %', 'Gewerbe 0,00 € 0 %'])
  expect(await texts('Umsatz nach Schadensart (netto)', '[data-bar]')).toEqual(['Ohne Angabe 100,00 €'])
  expect(await texts('Schadensart nach Kunden (netto)', '[data-stacked-row]')).toEqual(['Eva Start 100,00 €'])
  expect(await texts('Bezahlt / Unbezahlt / Nicht abgerechnet (netto)', '[data-legend]')).toEqual([
    'Bezahlt 0,00 € 0 %',
    'Unbezahlt 100,00 € 100 %',
    'Nicht abgerechnet 0,00 € 0 %',
  ])
  const bar = chart('Bezahlt / Unbezahlt / Nicht abgerechnet (netto)').locator('svg[role="img"]')
  expect(await bar.getAttribute('aria-label')).toBe('Bezahlt 0,00 €, Unbezahlt 100,00 €, Nicht abgerechnet 0,00 €')

  // A "Von" after "Bis" is not sent; the charts stay.
  await period.locator('input[name="from"]').fill(dayFromToday(1))
  await period.locator('input[name="to"]').fill('2001-01-31')
  await pageWaited(page, 300)
  expect(calls).toHaveLength(1)
  expect(await period.locator('[data-total-net]').innerText()).toBe('100,00 €')

  await period.locator('input[name="from"]').fill('2001-01-01')
  await expect.poll(() => period.locator('[data-total-net]').innerText()).toBe('0,00 €')
  expect(calls.at(-1)).toEqual({ from: '2001-01-01', to: '2001-01-31' })
  expect(await page.locator('[data-chart] [data-empty]').count()).toBe(7)
})

test('the statistics of a period answered after those of a later chosen one are not shown', async () => {
  const { page } = browser
  await show(page, backend.url, '/')
  const period = page.locator('[data-section="period"]')
  const total = period.locator('[data-total-net]')
  await expect.poll(() => total.innerText()).toBe('100,00 €')
  // The answer for the period up to yesterday, which holds no invoice, is held back.
  const to = period.locator('input[name="to"]')
  await answerFirstCallLast(page, 'statistics', () => to.fill(dayFromToday(-1)), () => to.fill(dayFromToday(0)))
  expect(await total.innerText()).toBe('100,00 €')
})

test('the report of the period is saved as a PDF; a cancelled save dialog shows nothing', async () => {
  const { page } = browser
  const reports = recordCalls(page, 'statistics_report')
  await show(page, backend.url, '/')
  const report = page.getByRole('button', { name: 'Bericht erstellen' })
  await expect.poll(() => report.isEnabled()).toBe(true)
  const target = join(files, 'Auswertung.pdf')
  await backend.call('test.queue_dialog', { paths: [target] })
  await report.click()
  await toast(page, `Bericht gespeichert: ${target}`)
  expect(readFileSync(target).subarray(0, 5).toString()).toBe('%PDF-')
  expect(reports[0]).toEqual({ from: await page.locator('input[name="from"]').inputValue(), to: dayFromToday(0) })

  await backend.call('test.queue_dialog', { cancel: true })
  await report.click()
  await expect.poll(() => reports.length).toBe(2)
  await expect.poll(() => report.isEnabled()).toBe(true)
  expect(await page.getByText('Bericht gespeichert').count()).toBe(0)
})

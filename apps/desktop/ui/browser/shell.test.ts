// The frame of the page in a real browser: the first-run form, the shell's routes, the stored
// interface language and the toast for errors that nothing else caught.

import { afterAll, beforeAll, expect, test } from 'vitest'
import {
  TEST_VIEWPORT,
  WINDOW_MIN_VIEWPORT,
  bounded,
  setUpWorkspace,
  startBackend,
  startBrowser,
  type Backend,
  type Browser,
} from './harness'
import { seed } from './seed'

let backend: Backend
let browser: Browser

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
})

/** The main page documents that the browser loaded from now on (not scripts, not calls). */
function recordDocuments(browserPage: Browser['page']): string[] {
  const loaded: string[] = []
  browserPage.on('request', (request) => {
    if (request.isNavigationRequest() && request.frame() === browserPage.mainFrame()) {
      loaded.push(request.url())
    }
  })
  return loaded
}

const errorToasts = (page: Browser['page']) => page.locator('[data-tone="error"]')

// The tests of this file run in order on one browser: the first creates the workspace.

test('a fresh data folder shows the set-up form; creating the workspace shows the shell', async () => {
  const { page } = browser
  await page.goto(`${backend.url}/#/`)
  await page.getByRole('heading', { name: 'Willkommen bei Kestrulan' }).waitFor()
  const organization = page.locator('input[name="organization_name"]')
  await expect.poll(() => organization.evaluate((el) => el === document.activeElement)).toBe(true)
  await expect
    .poll(() => page.locator('input[name="device_name"]').inputValue())
    .toBe('Werkstatt-PC')
  await expect.poll(() => page.getByRole('navigation').count()).toBe(0)

  await setUpWorkspace(page, backend.url)
  const status = await backend.call<{ state: string; workspace?: { organization_name: string } }>(
    'app_status',
  )
  expect(status.state).toBe('ready')
  expect(status.workspace?.organization_name).toBe('Muster Dellentechnik')
  await expect.poll(() => page.locator('aside').innerText()).toContain('Muster Dellentechnik')
  await expect.poll(() => page.getByRole('heading', { name: 'Willkommen bei Kestrulan' }).count()).toBe(0)

  // A new start of the page goes straight to the shell.
  await page.reload()
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor()
  await expect.poll(() => page.locator('input[name="organization_name"]').count()).toBe(0)
})

test('the sidebar reaches every route without loading the page again', async () => {
  const { page } = browser
  await page.goto(`${backend.url}/#/`)
  const nav = page.getByRole('navigation', { name: 'Hauptnavigation' })
  await nav.waitFor()
  await page.evaluate(() => {
    ;(window as unknown as { pageMarker: string }).pageMarker = 'still here'
  })
  const documents = recordDocuments(page)

  const entries: [label: string, path: string, heading: string][] = [
    ['Kunden', '/kunden', 'Kunden'],
    ['Fahrzeuge', '/fahrzeuge', 'Fahrzeuge'],
    ['Aufträge', '/auftraege', 'Aufträge'],
    ['Rechnungen', '/rechnungen', 'Rechnungen'],
    ['Kalender', '/kalender', 'Kalender'],
    ['Buchhaltung', '/buchhaltung', 'Buchhaltung'],
    ['Einstellungen', '/einstellungen', 'Einstellungen'],
    ['Startseite', '/', 'Willkommen, Muster Dellentechnik'],
  ]
  for (const [label, path, heading] of entries) {
    await nav.getByRole('link', { name: label }).click()
    await page.waitForURL(`${backend.url}/#${path}`)
    await expect.poll(() => page.locator('main h1').first().innerText()).toContain(heading)
    const active = nav.locator('[aria-current="page"]')
    await expect.poll(() => active.count()).toBe(1)
    await expect.poll(() => active.innerText()).toContain(label)
  }

  // Browser history moves between the routes in the same page as well.
  await page.goBack()
  await page.waitForURL(`${backend.url}/#/einstellungen`)
  await page.goForward()
  await page.waitForURL(`${backend.url}/#/`)

  expect(await page.evaluate(() => (window as unknown as { pageMarker?: string }).pageMarker)).toBe(
    'still here',
  )
  expect(documents).toEqual([])
})

test('a change to another page starts at its top', async () => {
  const { page } = browser
  await seed(backend, { customers: 40 })
  await page.setViewportSize(WINDOW_MIN_VIEWPORT)
  try {
    await page.goto(`${backend.url}/#/kunden`)
    await page.locator('main tbody tr').nth(10).waitFor()
    const main = page.locator('main')
    const scrolled = () => main.evaluate((element) => element.scrollTop)
    await main.evaluate((element) => element.scrollTo({ top: 600 }))
    await expect.poll(scrolled).toBe(600)
    await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Einstellungen' }).click()
    await page.waitForURL(`${backend.url}/#/einstellungen`)
    await page.getByRole('heading', { name: 'Einstellungen' }).waitFor()
    expect(await scrolled()).toBe(0)
    const tab = page.getByRole('tab', { name: 'Firma' })
    expect(await tab.evaluate((element) => element.getBoundingClientRect().top >= 0)).toBe(true)

  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

test('a hash path that no route names shows the start page', async () => {
  const { page } = browser
  await page.goto(`${backend.url}/#/gibt-es-nicht`)
  await page.waitForURL(`${backend.url}/#/`)
  await expect.poll(() => page.locator('main h1').first().innerText()).toContain('Willkommen, Muster Dellentechnik')
})

test('the stored interface language holds across reloads', async () => {
  const { page } = browser
  await page.goto(`${backend.url}/#/kunden`)
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor()

  const languages: [code: string, navigation: string, customers: string][] = [
    ['en', 'Main navigation', 'Customers'],
    ['it', 'Navigazione principale', 'Clienti'],
    ['hr', 'Glavna navigacija', 'Kupci'],
    ['de', 'Hauptnavigation', 'Kunden'],
  ]
  for (const [code, navigation, customers] of languages) {
    await page.evaluate((value) => localStorage.setItem('kestrulan.locale', value), code)
    for (let reload = 0; reload < 2; reload++) {
      await page.reload()
      await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe(code)
      const nav = page.getByRole('navigation', { name: navigation })
      await nav.getByRole('link', { name: customers }).waitFor()
      await expect.poll(() => page.locator('main h1').first().innerText()).toBe(customers)
      await expect.poll(() => page.evaluate(() => localStorage.getItem('kestrulan.locale'))).toBe(code)
    }
  }
  // German again: the shell's texts are back.
  await expect.poll(() => page.locator('aside').innerText()).toContain('Lokal gespeichert')
})

test('an unhandled error shows one toast, also when it repeats at once', async () => {
  const { page } = browser
  await page.goto(`${backend.url}/#/`)
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor()
  const logged: unknown[] = []
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/ipc/log_frontend_error') {
      logged.push(JSON.parse(request.postData() ?? '{}'))
    }
  })
  await expect.poll(() => errorToasts(page).count()).toBe(0)

  // A script error thrown from a timer and, right after it, a rejected promise nobody awaits.
  // The page's own listeners were added at its start, so they have run once ours run.
  const thrown = page.evaluate(
    () =>
      new Promise<void>((done) => {
        window.addEventListener('unhandledrejection', () => setTimeout(done, 0), { once: true })
        setTimeout(() => {
          throw new Error('broken on purpose')
        }, 0)
        setTimeout(() => {
          void Promise.reject(new Error('rejected on purpose'))
        }, 20)
      }),
  )
  await bounded('the error thrown and the promise rejected on purpose', thrown)
  const toast = errorToasts(page)
  await expect
    .poll(() => toast.allInnerTexts())
    .toEqual(['Etwas ist schiefgelaufen: Unerwarteter Fehler. Bitte erneut versuchen.'])
  await expect.poll(() => logged.length).toBe(1)
  expect(JSON.stringify(logged[0])).toContain('Error: broken on purpose')
  expect(await toast.count()).toBe(1)

  // The toast can be closed by hand.
  await toast.getByRole('button', { name: 'Schließen' }).click()
  await expect.poll(() => toast.count()).toBe(0)
})

// What every browser test needs: a headless backend on a fresh data folder serving the page,
// a Chromium with a fresh profile, and a few ways to reach the backend directly (to prepare
// data that the views under test do not create themselves). Each test starts on a page that
// no earlier test left a toast or an unanswered call in, and waits for its own toasts. Every
// wait ends shortly before the limit of the test or hook it runs in, saying what it waited for.

import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import {
  chromium,
  errors,
  type BrowserContext,
  type Locator,
  type Page,
  type Request,
  type Response,
  type Route,
} from 'playwright-core'

const here = new URL('.', import.meta.url).pathname

/** The driver built by the project's build, unless KESTRULAN_HEADLESS names another. */
export const HEADLESS =
  process.env.KESTRULAN_HEADLESS ?? resolve(here, '../../../../build/apps/desktop/kestrulan-headless')

export const BROWSER_TIME_ZONE = 'Europe/Berlin'

export const CHROMIUM = process.env.KESTRULAN_CHROMIUM ?? '/usr/bin/chromium'

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

/** The time a wait leaves before the limit of its test, to say itself what it waited for. */
const REPORT_MS = 2_000

/** When the limit of the test or hook running now ends it; none until the first is started. */
let deadline = Number.POSITIVE_INFINITY

/** Starts the time of a test or hook that may take `limit` ms: the waits it makes end by then. */
export function startClock(limit: number): void {
  deadline = performance.now() + limit
  for (const page of running.keys()) page.context().setDefaultTimeout(timeLeft())
}

/** How long a wait started now may take: until shortly before the running test's limit. */
export function timeLeft(): number {
  return Math.max(1, deadline - REPORT_MS - performance.now())
}

/** The time left, unless no test's time runs (Playwright then keeps its own bounds). */
function boundLeft(): number | undefined {
  const left = timeLeft()
  return Number.isFinite(left) ? left : undefined
}

/** Says the test ran out of time while it waited for `what`. */
class GaveUp extends Error {}

/** Says what a wait that gave up waited for; a wait around it adds its own name. */
class WaitedTooLong extends Error {}

/**
 * Waits for `wait` until shortly before the running test's limit; then, or when Playwright's
 * own bound of it ran out, gives up naming `what` (a function names it as it is then).
 */
export async function bounded<T>(what: string | (() => string), wait: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const late = new Promise<never>((_, fail) => {
    const left = timeLeft()
    if (Number.isFinite(left)) timer = setTimeout(() => fail(new GaveUp('the limit of the test or hook is near')), left)
  })
  try {
    return await Promise.race([wait, late])
  } catch (error) {
    if (!(error instanceof GaveUp || error instanceof WaitedTooLong || error instanceof errors.TimeoutError)) throw error
    const named = typeof what === 'string' ? what : what()
    throw new WaitedTooLong(`gave up waiting for ${named}: ${error.message}`, { cause: error })
  } finally {
    clearTimeout(timer)
  }
}

export interface Backend {
  url: string
  /** Calls a command the way the page does; rejects with the backend's error value. */
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  stop(): Promise<void>
}

/**
 * Starts `kestrulan-headless --serve 0` and waits for its address: on a new data folder, which
 * is removed when it stops, or on `dataDir`, which is kept; `args` are further options.
 */
export async function startBackend(options: { dataDir?: string; args?: string[] } = {}): Promise<Backend> {
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'kestrulan-browser-data-'))
  const argv = ['--data-dir', dataDir, '--serve', '0', ...(options.args ?? [])]
  // The backend runs in the browser's time zone, as it does on the workshop's computer.
  const child: ChildProcess = spawn(HEADLESS, argv, {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, TZ: BROWSER_TIME_ZONE },
  })
  const url = await new Promise<string>((done, fail) => {
    const lines = createInterface({ input: child.stdout! })
    child.once('error', fail)
    child.once('exit', (code) => fail(new Error(`kestrulan-headless ended with ${code}`)))
    lines.once('line', (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line)
      if (match) done(match[1])
      else fail(new Error(`unexpected first line: ${line}`))
    })
  })
  const call = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    const answer = async () => {
      const response = await fetch(`${url}/ipc/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      })
      return { ok: response.ok, text: await response.text() }
    }
    const { ok, text } = await bounded(`the backend's answer to ${command}`, answer())
    const value = text.trim() === '' ? null : JSON.parse(text)
    if (!ok) throw value
    return value as T
  }
  const stop = async (): Promise<void> => {
    if (child.exitCode === null) {
      const ended = new Promise((done) => child.once('exit', done))
      child.kill('SIGTERM')
      await ended
    }
    if (!options.dataDir) rmSync(dataDir, { recursive: true, force: true })
  }
  return { url, call, stop }
}

export interface Browser {
  context: BrowserContext
  page: Page
  stop(): Promise<void>
}

/** The window size of the browser tests; screenshots and measurements use the desktop window's. */
export const TEST_VIEWPORT = { width: 1400, height: 1000 }
export const WINDOW_VIEWPORT = { width: 1320, height: 860 }
/** The smallest size the desktop window can be given. */
export const WINDOW_MIN_VIEWPORT = { width: 1024, height: 680 }

/**
 * How many times slower than this machine Chromium runs the page's scripts: 1 unless
 * KESTRULAN_BROWSER_CPU_THROTTLING names another rate, with which the suite shows that no test
 * needs a fast computer.
 */
const CPU_THROTTLING = Number(process.env.KESTRULAN_BROWSER_CPU_THROTTLING ?? '1')

/** The backend calls a page is waiting for, and who waits for the page to wait for none. */
interface Calls {
  pending: Set<Request>
  idle: (() => void)[]
}

/** The pages of the browsers running now. */
const running = new Map<Page, Calls>()

/** How often the bound of the browser's own waits follows the time left of the running test. */
const BOUND_EVERY_MS = 100

/**
 * Chromium, headless, on a new profile folder, showing the page in German. Each of its waits
 * (a locator's, a page's) gives up, naming what it waited for, shortly before the running
 * test's limit.
 */
export async function startBrowser(viewport = TEST_VIEWPORT): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'kestrulan-browser-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    locale: 'de-DE',
    timezoneId: BROWSER_TIME_ZONE,
    viewport,
    timeout: boundLeft(),
  })
  // Playwright takes a wait's bound when the wait starts, so the bound is kept up to date.
  const keepBound = () => {
    const left = boundLeft()
    if (left !== undefined) context.setDefaultTimeout(left)
  }
  keepBound()
  const bound = setInterval(keepBound, BOUND_EVERY_MS)
  await context.addInitScript(recordToasts, TOASTS)
  const page = context.pages()[0] ?? (await context.newPage())
  if (CPU_THROTTLING > 1) {
    const session = await context.newCDPSession(page)
    await session.send('Emulation.setCPUThrottlingRate', { rate: CPU_THROTTLING })
  }
  const calls: Calls = { pending: new Set(), idle: [] }
  const answered = (request: Request) => {
    if (calls.pending.delete(request) && calls.pending.size === 0) for (const done of calls.idle.splice(0)) done()
  }
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/ipc/')) calls.pending.add(request)
  })
  page.on('requestfinished', answered)
  page.on('requestfailed', answered)
  running.set(page, calls)
  boundDirectCalls(page)
  const stop = async (): Promise<void> => {
    running.delete(page)
    clearInterval(bound)
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
  return { context, page, stop }
}

/**
 * Gives the page's own calls, which Playwright leaves unbounded (a script run in the page, a key
 * or mouse input it has to take), the bound of the other waits, each named by its call.
 */
function boundDirectCalls(page: Page): void {
  const bind = <T extends object>(target: T, owner: string, names: (keyof T & string)[]) => {
    for (const name of names) {
      const call = (target[name] as (...args: unknown[]) => Promise<unknown>).bind(target)
      const boundedCall = (...args: unknown[]) => bounded(`${owner}.${name}(${shortly(args[0])})`, call(...args))
      Object.assign(target, { [name]: boundedCall })
    }
  }
  bind(page, 'page', ['evaluate', 'evaluateHandle'])
  bind(page.keyboard, 'page.keyboard', ['down', 'up', 'press', 'type', 'insertText'])
  bind(page.mouse, 'page.mouse', ['click', 'dblclick', 'down', 'up', 'move', 'wheel'])
}

/** The start of a call's first argument, to name the call by. */
function shortly(argument: unknown): string {
  const text = String(argument).replace(/\s+/g, ' ')
  return text.length > 60 ? `${text.slice(0, 60)} …` : text
}

/**
 * Brings every running page to a state that no earlier test left anything in: the backend
 * calls the page is waiting for have been answered, and no toast stands. Runs before each test.
 */
export async function settleBrowsers(): Promise<void> {
  for (const [page, calls] of running) {
    if (calls.pending.size > 0) {
      const idle = new Promise<void>((done) => calls.idle.push(done))
      const left = () => [...calls.pending].map(named).join(', ')
      await bounded(() => `the answers of the calls an earlier test left: ${left()}`, idle)
    }
    if (!page.isClosed()) await closeToasts(page)
  }
}

/** A call of the page by its command and arguments. */
function named(request: Request): string {
  return `${new URL(request.url()).pathname.replace('/ipc/', '')} ${request.postData() ?? ''}`.trim()
}

// A toast is a child of the toast host, and its one button closes it.
const TOASTS = '[data-host="toasts"] > div'

/** The texts of the toasts the page has shown that no `toast` has taken yet. */
type ToastsSeen = { kestrulanToastsSeen?: string[] }

/**
 * Keeps, in the page, the text of each toast as it is shown: a page slow enough may take a
 * toast away again, once its time is up, before a test has looked.
 */
function recordToasts(selector: string): void {
  const seen: string[] = []
  Object.assign(window, { kestrulanToastsSeen: seen })
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof Element && node.matches(selector)) seen.push(node.textContent!.trim())
      }
    }
  }).observe(document, { subtree: true, childList: true })
}

/** Closes every toast the page shows, and forgets those it has shown. */
async function closeToasts(page: Page): Promise<void> {
  const closed = page.waitForFunction(
    (selector) => {
      const shown = document.querySelectorAll(selector)
      for (const toast of shown) toast.querySelector('button')!.click()
      if (shown.length > 0) return false
      ;(window as ToastsSeen).kestrulanToastsSeen?.splice(0)
      return true
    },
    TOASTS,
    { polling: 'raf' },
  )
  await bounded('the toasts an earlier test left to close', closed)
}

/**
 * Waits for the one toast that says `text` (or whose text `text` matches), shown since the last
 * one taken, and closes it if it still stands, so that a later step that waits for a toast of the
 * same text finds its own, and nothing the toast covered stays covered.
 */
export async function toast(page: Page, text: string | RegExp): Promise<void> {
  const pattern = typeof text === 'string' ? null : { source: text.source, flags: text.flags }
  const shown = page.waitForFunction(
    ({ selector, text, pattern }) => {
      const says = (shown: string) => (pattern ? new RegExp(pattern.source, pattern.flags).test(shown) : shown === text)
      const seen = (window as ToastsSeen).kestrulanToastsSeen ?? []
      const at = seen.findIndex(says)
      if (at < 0) return 0
      seen.splice(at, 1)
      const shown = [...document.querySelectorAll(selector)].filter((toast) => says(toast.textContent!.trim()))
      if (shown.length === 1) shown[0].querySelector('button')!.click()
      return Math.max(shown.length, 1)
    },
    { selector: TOASTS, text: typeof text === 'string' ? text : '', pattern },
    { polling: 'raf' },
  )
  const handle = await bounded(`a toast saying ${String(text)}`, shown)
  const count = await handle.jsonValue()
  if (count !== 1) throw new Error(`${count} toasts say ${String(text)} at once`)
}

/** Creates the workspace through the first-run form and waits for the shell. */
export async function setUpWorkspace(page: Page, url: string): Promise<void> {
  await page.goto(`${url}/#/`)
  await page.locator('input[name="organization_name"]').fill('Muster Dellentechnik')
  await page.locator('input[name="owner_display_name"]').fill('Maria Muster')
  await page.getByRole('button', { name: 'Arbeitsbereich anlegen' }).click()
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor()
}

/** The argument objects of every call of `command` that the page sent from now on. */
export function recordCalls(page: Page, command: string): Record<string, unknown>[] {
  const sent: Record<string, unknown>[] = []
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === `/ipc/${command}`) {
      sent.push(JSON.parse(request.postData() ?? '{}'))
    }
  })
  return sent
}

export interface HeldCalls {
  /** Waits until the page has made a call that is held, then lets every held call through. */
  release(): Promise<void>
  /** Lets the held calls and every later one through. */
  stop(): Promise<void>
}

/**
 * Holds the page's calls of `command` back from the backend until the test lets them through,
 * as a busy computer may take its time over them; each is then answered as usual.
 */
export async function holdCalls(page: Page, command: string): Promise<HeldCalls> {
  const held: Route[] = []
  const waiting: (() => void)[] = []
  const pattern = `**/ipc/${command}`
  let stopped = false
  const hold = (route: Route) => {
    if (stopped) return route.continue()
    held.push(route)
    for (const done of waiting.splice(0)) done()
  }
  await page.route(pattern, hold)
  const letThrough = async () => {
    for (const route of held.splice(0)) await route.continue()
  }
  return {
    async release() {
      if (held.length === 0) {
        await bounded(`a call of ${command} to hold`, new Promise<void>((done) => waiting.push(done)))
      }
      await letThrough()
    },
    // The held calls go through before the hold ends: an ended hold lets a call it held go on
    // by itself.
    async stop() {
      stopped = true
      await letThrough()
      await page.unroute(pattern, hold)
    },
  }
}

export interface HeldFirstCall {
  /** Waits until the page has made the call that is held. */
  made(): Promise<void>
  /** Lets the held call through and waits until its answer has come. */
  release(): Promise<void>
  /** Ends the hold; a call still held goes through. */
  stop(): Promise<void>
}

/**
 * Holds the page's first call of `command` back from the backend, as a busy computer may answer
 * it only after a later one; every later call goes through at once.
 */
export async function holdFirstCall(page: Page, command: string): Promise<HeldFirstCall> {
  const pattern = `**/ipc/${command}`
  let held: Route | null = null
  let released = false
  let made: () => void
  const making = new Promise<void>((done) => (made = done))
  const hold = (route: Route) => {
    if (held) return route.continue()
    held = route
    made()
  }
  await page.route(pattern, hold)
  return {
    async made() {
      await bounded(`the page's first call of ${command}`, making)
    },
    async release() {
      released = true
      await held!.continue()
      await answered(held!.request(), `the answer of the held call of ${command}`)
    },
    async stop() {
      if (held && !released) {
        released = true
        await held.continue()
      }
      await page.unroute(pattern, hold)
    },
  }
}

/** Waits until the page has read the answer of `request`, which `what` names. */
async function answered(request: Request, what: string): Promise<void> {
  await bounded(what, (async () => await (await request.response())?.finished())())
}

/**
 * Has the page's first call of `command`, which `first` makes it send, answered only after the
 * one that `second` makes it send, as a busy computer may; waits until the page has read both.
 */
export async function answerFirstCallLast(
  page: Page,
  command: string,
  first: () => Promise<void>,
  second: () => Promise<void>,
): Promise<void> {
  const held = await holdFirstCall(page, command)
  try {
    await first()
    await held.made()
    const later = page.waitForRequest((request) => request.url().endsWith(`/ipc/${command}`))
    const sent = bounded(`the page's later call of ${command}`, later)
    sent.catch(() => undefined) // what `second` throws says more
    await second()
    await answered(await sent, `the answer of the later call of ${command}`)
    await held.release()
    await pageCaughtUp(page)
  } finally {
    await held.stop()
  }
}

/** The page's next answer to `command` from now on; a wait for it that gives up names the command. */
export function nextAnswer(page: Page, command: string): Promise<Response> {
  const answer = page.waitForResponse((response) => new URL(response.url()).pathname === `/ipc/${command}`)
  return bounded(`the page's answer to ${command}`, answer)
}

/** Waits until the page has read every answer it had: a call of its own, answered after them. */
export async function pageCaughtUp(page: Page) {
  const caughtUp = page.evaluate(async () => {
    const init = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }
    await (await fetch('/ipc/app_status', init)).text()
    await new Promise((done) => requestAnimationFrame(done))
  })
  await bounded('the page to read the answers it had', caughtUp)
}

/** Waits until the page has drawn two more frames: what a step sets off in the layout has happened. */
export async function pageDrew(page: Page): Promise<void> {
  const drawn = page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
  await bounded('the page to draw two frames', drawn)
}

/**
 * Runs `steps` with the page's clock standing still, so that what the page puts off for a while
 * (a toast's stay, a search's delay) waits for them however slowly they run; then the clock goes
 * on from the time it is. The clock is held a second on from now, which fires what was due by then.
 */
export async function withPageClockHeld<T>(page: Page, steps: () => Promise<T>): Promise<T> {
  await page.clock.install()
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000))
  try {
    return await steps()
  } finally {
    await page.clock.resume()
    await page.clock.setSystemTime(Date.now())
  }
}

/**
 * Waits until `ms` have passed on the page's own clock and the page has read the answers it had:
 * what it puts off for a shorter time after a step (a search typed, a preview asked) it has then
 * done, however slowly it runs.
 */
export async function pageWaited(page: Page, ms: number): Promise<void> {
  const waited = page.evaluate((ms) => new Promise((done) => setTimeout(done, ms)), ms)
  await bounded(`${ms} ms of the page's own time`, waited)
  await pageCaughtUp(page)
}

/**
 * Shows a route on a page loaded anew and waits until the page has read its answers to
 * `commands`, which the view asks for as it is shown: what a test typed into a field before
 * then would be replaced by the stored value. The page is loaded anew from a blank one, since a
 * view already shown, as by another tab of the same page, would ask for nothing.
 */
export async function showLoaded(page: Page, url: string, path: string, commands: string[]): Promise<void> {
  await page.goto('about:blank')
  const answers = commands.map((command) => {
    const answer = nextAnswer(page, command)
    answer.catch(() => undefined) // a failed show says more
    return { command, answer }
  })
  await page.goto(`${url}/#${path}`)
  for (const { command, answer } of answers) {
    await answered((await answer).request(), `the page to read its answer to ${command}`)
  }
  await pageCaughtUp(page)
}

/** The data of a private customer with the given names, for preparing records directly. */
export function individual(first: string, last: string, extra: Record<string, unknown> = {}) {
  return {
    kind: 'individual',
    company_name: null,
    first_name: first,
    last_name: last,
    street: null,
    postal_code: null,
    city: null,
    country_code: 'DE',
    email: null,
    phone: null,
    vat_id: null,
    notes: null,
    ...extra,
  }
}

/** Today's year, month and day in the browser's time zone. */
export function browserToday(): { year: number; month: number; day: number } {
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: BROWSER_TIME_ZONE,
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
  }).formatToParts(new Date())
  const part = (type: string) => Number(parts.find((p) => p.type === type)!.value)
  return { year: part('year'), month: part('month'), day: part('day') }
}

/** "YYYY-MM-DD" of a day of the month that the browser shows as current. */
export function dayOfCurrentMonth(day: number): string {
  const { year, month } = browserToday()
  return `${year}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`
}

/**
 * Shows a route of the page freshly: a hash path the page already shows would not load its
 * view again, so the page is then reloaded.
 */
export async function show(page: Page, url: string, path: string): Promise<void> {
  const target = `${url}/#${path}`
  if (page.url() === target) await page.reload()
  else await page.goto(target)
}

/**
 * The cells of the tables that `tables` finds that a user cannot see whole: each cell is
 * scrolled into view and must lie inside the window and inside its card, hold its content
 * without spilling, and be what shows at its centre. Each is named by its row, column and text.
 */
export async function hiddenCells(tables: Locator): Promise<string[]> {
  return tables.evaluateAll((elements) =>
    elements.flatMap((table) => {
      const card = table.closest('.card') ?? table.parentElement!
      return Array.from((table as HTMLTableElement).rows).flatMap((row, r) =>
        Array.from(row.cells).flatMap((cell, c) => {
          row.scrollIntoView({ block: 'center' })
          const box = cell.getBoundingClientRect()
          const frame = card.getBoundingClientRect()
          const x = box.left + box.width / 2
          const y = box.top + box.height / 2
          const faults = [
            box.left < Math.max(0, frame.left) - 0.5 && 'left of its card',
            box.right > Math.min(window.innerWidth, frame.right) + 0.5 && 'right of its card or the window',
            cell.scrollWidth > cell.clientWidth + 1 && 'content spills',
            !cell.contains(document.elementFromPoint(x, y)) && 'covered',
          ].filter(Boolean)
          const text = (cell.textContent ?? '').trim().slice(0, 30)
          return faults.length > 0 ? [`row ${r} column ${c} "${text}": ${faults.join(', ')}`] : []
        }),
      )
    }),
  )
}

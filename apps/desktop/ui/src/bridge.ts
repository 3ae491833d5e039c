// The shell bridge: the one way the page reaches the backend.
//
// Commands: `fetch` POST to `/ipc/<command>` on the page's own origin with the JSON argument
// object as body. That origin is the application's own scheme in the window and the local
// HTTP server of the headless driver in a test browser, so the same build runs in both.
// Status 200 carries the result: JSON (an empty body meaning null), or raw bytes under any
// other media type. Any other status carries the error value: a command error object as JSON,
// or the dispatcher's plain text.
//
// Events: the window delivers an event by calling `window.__kestrulanEvent(name, payload)` in
// the page; over HTTP the page reads them from `GET /events` as server-sent events, whose event
// name is the event's name and whose data is the JSON payload.

import { JsonRowReader } from './api/jsonRows'

export type EventHandler = (payload: unknown) => void

export interface Bridge {
  /** Resolves with the decoded result; rejects with the raw error value of the backend. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>
  /**
   * For a command that answers a list: hands over its rows in order, in parts as they arrive,
   * and resolves once all have come. `signal` stops the reading (the call then rejects with
   * its reason). A bridge without it answers lists through `invoke`.
   */
  invokeRows?(
    command: string,
    args: Record<string, unknown>,
    onRows: (rows: unknown[]) => void,
    signal?: AbortSignal,
  ): Promise<void>
  /** Subscribes to a named event; the returned function ends the subscription. */
  listen(event: string, handler: EventHandler): () => void
}

declare global {
  interface Window {
    __kestrulanEvent?: (name: string, payload: unknown) => void
  }
}

// A long list's text is read this many characters at a time, and the page gets a pause once
// reading has taken this long.
const ROWS_SLICE_CHARS = 65536
const ROWS_PAUSE_AFTER_MS = 50

function isJson(response: Response): boolean {
  const type = response.headers.get('content-type') ?? ''
  return /^application\/([\w.+-]*\+)?json\b/i.test(type.trim())
}

async function readError(response: Response): Promise<unknown> {
  const text = await response.text()
  if (isJson(response)) {
    try {
      return JSON.parse(text)
    } catch {
      return text
    }
  }
  return text
}

/** The bridge of the real page: HTTP(S) or the window's scheme, same origin. */
export function httpBridge(): Bridge {
  const handlers = new Map<string, Set<EventHandler>>()
  let source: EventSource | null = null

  const deliver = (name: string, payload: unknown): void => {
    for (const handler of [...(handlers.get(name) ?? [])]) handler(payload)
  }

  if (typeof window !== 'undefined') window.__kestrulanEvent = deliver

  const streamed = new Set<string>()
  const openStream = (name: string): void => {
    if (typeof EventSource === 'undefined') return
    if (!/^https?:$/.test(globalThis.location?.protocol ?? '')) return
    if (!source) source = new EventSource('/events')
    if (streamed.has(name)) return
    streamed.add(name)
    source.addEventListener(name, (event) => {
      const data = (event as MessageEvent).data
      let payload: unknown = data
      try {
        payload = JSON.parse(String(data))
      } catch {
        // Not JSON: hand the text over as it came.
      }
      deliver(name, payload)
    })
  }

  const closeStreamWhenIdle = (): void => {
    for (const set of handlers.values()) if (set.size > 0) return
    source?.close()
    source = null
    streamed.clear()
  }

  const post = async (command: string, args: Record<string, unknown>, signal?: AbortSignal): Promise<Response> => {
    const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
      signal,
    })
    if (!response.ok) throw await readError(response)
    return response
  }

  return {
    async invoke(command, args) {
      const response = await post(command, args)
      if (isJson(response)) {
        const text = await response.text()
        return text.trim() === '' ? null : JSON.parse(text)
      }
      const bytes = new Uint8Array(await response.arrayBuffer())
      return bytes.length === 0 && !response.headers.get('content-type') ? null : bytes
    },
    // A long list is read as it streams in: decoding the whole answer at once would keep the
    // page from showing any row until the last one has arrived. The first rows are handed
    // over at once, later ones a piece of the answer at a time, and the text is read in
    // slices with a pause for the page (painting, input) whenever reading has taken a while.
    async invokeRows(command, args, onRows, signal) {
      const response = await post(command, args, signal)
      if (!isJson(response)) throw new TypeError(`${command} did not answer a list`)
      const rows = new JsonRowReader()
      if (!response.body) {
        // A web view that gives no stream of the answer: all rows come at once.
        onRows(rows.push(await response.text()))
        rows.end()
        return
      }
      const reader = response.body.getReader()
      signal?.addEventListener('abort', () => void reader.cancel(signal.reason).catch(() => {}), { once: true })
      const decoder = new TextDecoder()
      let arrived: unknown[] = []
      let handedOver = false
      const handOver = (): void => {
        if (arrived.length === 0) return
        onRows(arrived)
        arrived = []
        handedOver = true
      }
      let since = performance.now()
      const pause = async (): Promise<void> => {
        await new Promise((resume) => setTimeout(resume))
        signal?.throwIfAborted()
        since = performance.now()
      }
      for (;;) {
        const { done, value } = await reader.read()
        signal?.throwIfAborted()
        const text = done ? decoder.decode() : decoder.decode(value, { stream: true })
        for (let at = 0; at < text.length; at += ROWS_SLICE_CHARS) {
          for (const row of rows.push(text.slice(at, at + ROWS_SLICE_CHARS))) arrived.push(row)
          if (!handedOver && arrived.length > 0) {
            handOver()
            await pause()
          } else if (performance.now() - since > ROWS_PAUSE_AFTER_MS) {
            await pause()
          }
        }
        handOver()
        if (done) break
      }
      rows.end()
    },
    listen(event, handler) {
      let set = handlers.get(event)
      if (!set) handlers.set(event, (set = new Set()))
      set.add(handler)
      openStream(event)
      return () => {
        set.delete(handler)
        closeStreamWhenIdle()
      }
    },
  }
}

let current: Bridge | null = null

/** The bridge in use; the real one unless a test has put another in place. */
export function bridge(): Bridge {
  if (!current) current = httpBridge()
  return current
}

/** Puts another bridge in place (tests and the fake backend). */
export function setBridge(next: Bridge): void {
  current = next
}

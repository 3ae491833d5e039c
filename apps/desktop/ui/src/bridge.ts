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

export type EventHandler = (payload: unknown) => void

export interface Bridge {
  /** Resolves with the decoded result; rejects with the raw error value of the backend. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>
  /** Subscribes to a named event; the returned function ends the subscription. */
  listen(event: string, handler: EventHandler): () => void
}

declare global {
  interface Window {
    __kestrulanEvent?: (name: string, payload: unknown) => void
  }
}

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

  return {
    async invoke(command, args) {
      const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      })
      if (!response.ok) throw await readError(response)
      if (isJson(response)) {
        const text = await response.text()
        return text.trim() === '' ? null : JSON.parse(text)
      }
      const bytes = new Uint8Array(await response.arrayBuffer())
      return bytes.length === 0 && !response.headers.get('content-type') ? null : bytes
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

// A bridge that answers commands from a table of handlers in the test, records every call and
// lets the test emit events.

import type { Bridge, EventHandler } from '../src/bridge'
import { setBridge } from '../src/bridge'

export type Handler = (args: Record<string, unknown>) => unknown

export interface FakeBridge extends Bridge {
  calls: { command: string; args: Record<string, unknown> }[]
  handlers: Record<string, Handler>
  emit(event: string, payload: unknown): void
  listeners(event: string): number
  names(): string[]
}

/** Installs a fake bridge; an unknown command is rejected like the dispatcher does. */
export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const subscriptions = new Map<string, Set<EventHandler>>()
  const fake: FakeBridge = {
    calls: [],
    handlers,
    async invoke(command, args) {
      fake.calls.push({ command, args })
      const handler = fake.handlers[command]
      if (!handler) throw `Command ${command} not found`
      return await handler(args)
    },
    listen(event, handler) {
      let set = subscriptions.get(event)
      if (!set) subscriptions.set(event, (set = new Set()))
      set.add(handler)
      return () => set.delete(handler)
    },
    emit(event, payload) {
      for (const handler of subscriptions.get(event) ?? []) handler(payload)
    },
    listeners(event) {
      return subscriptions.get(event)?.size ?? 0
    },
    names() {
      return fake.calls.map((call) => call.command)
    },
  }
  setBridge(fake)
  return fake
}

/** A backend error object as the dispatcher sends it. */
export function backendError(kind: string, code: string, message = '', fields: unknown[] = []) {
  return { kind, code, message, fields }
}

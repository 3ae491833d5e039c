// Each browser test starts on a page that no earlier test left a toast or a pending call in,
// and each wait of a test or hook, an `expect.poll` too, ends shortly before its limit.
import { beforeAll, beforeEach, expect } from 'vitest'
import { settleBrowsers, startClock, timeLeft } from './harness'
import { HOOK_LIMIT_MS } from './limits'

beforeAll(() => startClock(HOOK_LIMIT_MS))
beforeEach(async ({ task }) => {
  startClock(HOOK_LIMIT_MS)
  await settleBrowsers()
  startClock(task.timeout)
})

// Without a bound of its own a poll would give up after a second, which a slow computer may
// need for one step. It gives up a little before the waits it makes, so that its own
// expectation is what it names.
const POLL_BEFORE_MS = 1_000
const poll = expect.poll
expect.poll = ((check, options) =>
  poll(check, { timeout: Math.max(1, timeLeft() - POLL_BEFORE_MS), ...options })) as typeof expect.poll

// How long one browser test and one hook may take, unless it gives its own limit; every wait of
// the tests ends by then. A test that takes a few seconds here takes a minute and more with the
// page's scripts slowed down twenty times on two busy cores (see the harness' CPU throttling),
// which the suite passes too; the limits only bound a test that fails.
export const TEST_LIMIT_MS = 180_000
export const HOOK_LIMIT_MS = 240_000

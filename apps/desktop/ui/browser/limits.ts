// How long one browser test and one hook may take. The suite passes within them also with the
// page's scripts slowed down many times over (see the harness' CPU throttling); every wait of
// the tests ends by them, unless a test gives its own.
export const TEST_LIMIT_MS = 60_000
export const HOOK_LIMIT_MS = 120_000

// Each browser test starts on a page that no earlier test left a toast or a pending call in.
import { beforeEach } from 'vitest'
import { settleBrowsers } from './harness'

beforeEach(settleBrowsers)

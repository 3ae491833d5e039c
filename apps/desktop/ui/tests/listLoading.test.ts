import { describe, expect, test } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, ref, shallowRef } from 'vue'
import { useListLoading, type RowsRequest } from '../src/views/lists/listLoading'

// A view showing its rows, with the load function the test drives.
function mountList() {
  const rows = shallowRef<string[] | null>(null)
  const error = ref('')
  let load!: (request: RowsRequest<string>) => Promise<void>
  const wrapper = mount(
    defineComponent({
      setup() {
        load = useListLoading(rows, error)
        return () => h('p', (rows.value ?? []).join(','))
      },
    }),
  )
  return { rows, error, wrapper, load: (request: RowsRequest<string>) => load(request) }
}

// A request whose rows arrive in parts when the test says so.
function controlledRequest() {
  let shown!: (rows: string[]) => void
  let finish!: (rows: string[]) => void
  let fail!: (error: unknown) => void
  let signal!: AbortSignal
  const request: RowsRequest<string> = (show, stop) => {
    shown = show
    signal = stop
    return new Promise((resolve, reject) => {
      finish = resolve
      fail = reject
    })
  }
  return {
    request,
    shown: (rows: string[]) => shown(rows),
    finish: (rows: string[]) => finish(rows),
    fail: (failure: unknown) => fail(failure),
    signal: () => signal,
  }
}

describe('useListLoading', () => {
  test('rows show as they arrive; a newer load stops the older one, whose rows are not shown', async () => {
    const { rows, load } = mountList()
    const first = controlledRequest()
    const loading = load(first.request)
    first.shown(['a'])
    expect(rows.value).toEqual(['a'])
    const second = controlledRequest()
    const reloading = load(second.request)
    expect(first.signal().aborted).toBe(true)
    first.shown(['a', 'b'])
    first.finish(['a', 'b', 'c'])
    second.finish(['x'])
    await Promise.all([loading, reloading])
    expect(rows.value).toEqual(['x'])
  })

  test('a failure keeps the rows shown before the load and shows the message', async () => {
    const { rows, error, load } = mountList()
    const first = controlledRequest()
    const loaded = load(first.request)
    first.finish(['a', 'b'])
    await loaded
    const second = controlledRequest()
    const failed = load(second.request)
    second.shown(['y'])
    second.fail({ kind: 'io', code: 'read_failed', message: 'broken', fields: [] })
    await failed
    expect(rows.value).toEqual(['a', 'b'])
    expect(error.value).not.toBe('')
  })

  test('leaving the view stops a load still running', async () => {
    const { rows, wrapper, load } = mountList()
    const request = controlledRequest()
    const loading = load(request.request)
    wrapper.unmount()
    expect(request.signal().aborted).toBe(true)
    request.finish(['a'])
    await loading
    await flushPromises()
    expect(rows.value).toBeNull()
  })
})

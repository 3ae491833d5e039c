import { afterEach, describe, expect, test, vi } from 'vitest'
import { createPhotoUrlCache } from '../src/views/case/photoUrlCache'
import { groupByPanel, panelOptions, rejectedMessage, stepIndex, type Photo } from '../src/views/case/photos'
import { backendError, installFakeBridge } from './fakeBridge'

afterEach(() => vi.restoreAllMocks())

function photo(id: string, panel: string | null): Photo {
  return {
    id,
    version: 1,
    panel,
    caption: null,
    original_name: `${id}.jpg`,
    media_type: 'image/jpeg',
    size_bytes: 2048,
    created_at: '2025-01-10T08:15:00.000Z',
    archived_at: null,
  }
}

describe('photo URL cache', () => {
  test('each image is fetched once, concurrent requests share one call, and clear revokes every URL', async () => {
    let made = 0
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:${++made}`)
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined)
    const fake = installFakeBridge({
      photo_thumbnail: () => new Uint8Array([1]),
      photo_image: () => new Uint8Array([2]),
    })
    const cache = createPhotoUrlCache()
    const [first, second] = await Promise.all([cache.thumbnail('p-1'), cache.thumbnail('p-1')])
    expect(first).toBe(second)
    expect(await cache.thumbnail('p-1')).toBe(first)
    expect(await cache.full('p-1', 'image/png')).not.toBe(first)
    expect(fake.calls).toEqual([
      { command: 'photo_thumbnail', args: { id: 'p-1', size: 480 } },
      { command: 'photo_image', args: { id: 'p-1' } },
    ])
    cache.clear()
    expect(revoke.mock.calls.map(([url]) => url).sort()).toEqual(['blob:1', 'blob:2'])
    expect(cache.urls).toEqual({})
  })

  test('a failed request stores nothing, so the next one asks again', async () => {
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:x')
    let fail = true
    const fake = installFakeBridge({
      photo_image: () => {
        if (fail) throw backendError('rule', 'attachment_file_missing')
        return new Uint8Array([3])
      },
    })
    const cache = createPhotoUrlCache()
    await expect(cache.full('p-1', 'image/jpeg')).rejects.toMatchObject({ code: 'attachment_file_missing' })
    expect(cache.urls).toEqual({})
    fail = false
    expect(await cache.full('p-1', 'image/jpeg')).toBe('blob:x')
    expect(fake.calls).toHaveLength(2)
  })
})

describe('photo helpers', () => {
  test('groups: photos without panel first, then the panels in panel order', () => {
    const groups = groupByPanel([photo('a', 'dach'), photo('b', null), photo('c', 'motorhaube'), photo('d', 'dach')])
    expect(groups.map((g) => [g.panel, g.photos.map((p) => p.id)])).toEqual([
      [null, ['b']],
      ['motorhaube', ['c']],
      ['dach', ['a', 'd']],
    ])
  })

  test('panel choices start with the calculation panels, each panel once', () => {
    const options = panelOptions(['dach', 'tuer_vl'])
    expect(options.slice(0, 3)).toEqual(['dach', 'tuer_vl', 'stossfaenger_vorne'])
    expect(options).toHaveLength(19)
  })

  test.each([
    [4, 1, 5, 0],
    [0, -1, 5, 4],
    [2, 1, 5, 3],
  ])('stepping from %i by %i of %i photos gives %i', (index, step, count, expected) => {
    expect(stepIndex(index, step, count)).toBe(expected)
  })

  test('refused files are named with the message of their rule code', () => {
    expect(rejectedMessage([
      { name: 'foto.heic', code: 'heic_not_supported' },
      { name: 'x.bmp', code: 'odd_code' },
    ])).toBe(
      'foto.heic: HEIC-Fotos (iPhone) werden noch nicht unterstützt. Bitte als JPEG exportieren. · x.bmp: Aktion nicht möglich (odd_code).',
    )
  })
})

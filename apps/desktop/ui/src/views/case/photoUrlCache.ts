// Object URLs of the photo bytes one photos tab fetched: a thumbnail and a full image per
// photo, each fetched at most once while the tab lives, with concurrent requests for the same
// image sharing one backend call. `clear` revokes every URL.

import { reactive } from 'vue'
import { CommandClient } from '../../api/client'

/** The one edge size the tab asks thumbnails at. */
export const THUMBNAIL_SIZE = 480

export interface PhotoUrlCache {
  /** The cached URLs by key ("t:<id>" for thumbnails, "f:<id>" for full images). */
  readonly urls: Readonly<Record<string, string>>
  thumbnail(id: string): Promise<string>
  full(id: string, mediaType: string): Promise<string>
  clear(): void
}

export const thumbnailKey = (id: string) => `t:${id}`
export const fullKey = (id: string) => `f:${id}`

export function createPhotoUrlCache(): PhotoUrlCache {
  const urls = reactive<Record<string, string>>({})
  const inFlight = new Map<string, Promise<string>>()

  function fetchOnce(key: string, mediaType: string, fetch: () => Promise<Uint8Array>): Promise<string> {
    const cached = urls[key]
    if (cached !== undefined) return Promise.resolve(cached)
    const pending = inFlight.get(key)
    if (pending) return pending
    const request = fetch()
      .then((bytes) => {
        const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mediaType }))
        urls[key] = url
        return url
      })
      .finally(() => inFlight.delete(key))
    inFlight.set(key, request)
    return request
  }

  return {
    urls,
    thumbnail: (id) =>
      fetchOnce(thumbnailKey(id), 'image/jpeg', () => CommandClient.photoThumbnail(id, THUMBNAIL_SIZE)),
    full: (id, mediaType) => fetchOnce(fullKey(id), mediaType, () => CommandClient.photoImage(id)),
    clear() {
      for (const key of Object.keys(urls)) {
        URL.revokeObjectURL(urls[key])
        delete urls[key]
      }
      inFlight.clear()
    },
  }
}

// Real image files for the photo tests, encoded by the browser's own canvas: a colour field
// with a white bar, 640 × 480 pixels.

import { writeFileSync } from 'node:fs'
import type { Page } from 'playwright-core'

export async function writeImage(page: Page, path: string, type: 'image/jpeg' | 'image/png', colour: string): Promise<string> {
  const base64 = await page.evaluate(
    async ([type, colour]) => {
      const canvas = new OffscreenCanvas(640, 480)
      const context = canvas.getContext('2d')!
      context.fillStyle = colour
      context.fillRect(0, 0, 640, 480)
      context.fillStyle = '#ffffff'
      context.fillRect(100, 200, 440, 80)
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type })).arrayBuffer())
      let text = ''
      for (const byte of bytes) text += String.fromCharCode(byte)
      return btoa(text)
    },
    [type, colour] as const,
  )
  writeFileSync(path, Buffer.from(base64, 'base64'))
  return path
}

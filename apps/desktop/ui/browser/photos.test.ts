import { randomUUID } from 'node:crypto'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { writeImage } from './images'
import {
  answerFirstCallLast,
  individual,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  toast,
  type Backend,
  type Browser,
} from './harness'

let backend: Backend
let browser: Browser
let jobId: string
const files = mkdtempSync(join(tmpdir(), 'kestrulan-photos-'))

interface Photo {
  id: string
  version: number
  caption: string | null
  original_name: string
  archived_at: string | null
}

const image = (name: string, type: 'image/jpeg' | 'image/png', colour: string) =>
  writeImage(browser.page, join(files, name), type, colour)

beforeAll(async () => {
  backend = await startBackend()
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  const customer = await backend.call<{ id: string }>('create_customer', {
    opId: randomUUID(),
    data: individual('Fritz', 'Foto'),
  })
  const job = await backend.call<{ id: string }>('create_job', { opId: randomUUID(), data: { customer_id: customer.id } })
  jobId = job.id
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  rmSync(files, { recursive: true, force: true })
})

const photos = (includeArchived = true) => backend.call<Photo[]>('list_photos', { jobId, includeArchived })
const pill = () => browser.page.getByRole('tab', { name: /^Fotos/ })

test('photos are imported with a panel, refused files are named, and the grid groups them by panel', async () => {
  const { page } = browser
  const roof = await image('dach-links.jpg', 'image/jpeg', '#2563eb')
  const side = await image('dach-rechts.png', 'image/png', '#dc2626')
  const heic = join(files, 'iphone.heic')
  writeFileSync(heic, Buffer.concat([Buffer.from([0, 0, 0, 0x18]), Buffer.from('ftypheic'), Buffer.alloc(20)]))
  const front = await image('front.jpg', 'image/jpeg', '#16a34a')
  const thumbnails = recordCalls(page, 'photo_thumbnail')

  await show(page, backend.url, `/auftraege/${jobId}?tab=fotos`)
  await page.getByText('Keine Fotos vorhanden').waitFor()
  // Cancelling the dialog adds nothing and says nothing.
  await page.getByRole('button', { name: 'Fotos hinzufügen …' }).first().click()
  await page.getByText('Keine Fotos vorhanden').waitFor()
  expect(await page.getByRole('alert').count()).toBe(0)

  await page.locator('select[name="import_panel"]').selectOption({ label: 'Dach' })
  await backend.call('test.queue_dialog', { paths: [roof, heic, side] })
  await page.getByRole('button', { name: 'Fotos hinzufügen …' }).first().click()
  await toast(page, '2 Fotos hinzugefügt')
  await page
    .getByRole('alert')
    .getByText('iphone.heic: HEIC-Fotos (iPhone) werden noch nicht unterstützt. Bitte als JPEG exportieren.')
    .waitFor()

  await page.locator('select[name="import_panel"]').selectOption({ label: '– kein Bauteil –' })
  await backend.call('test.queue_dialog', { paths: [front] })
  await page.getByRole('button', { name: 'Fotos hinzufügen …' }).click()
  await toast(page, '1 Foto hinzugefügt')
  expect(await page.getByRole('alert').count()).toBe(0)

  const groups = page.locator('[data-section="photo-group"]')
  await expect.poll(() => groups.locator('h2').allInnerTexts()).toEqual(['Ohne Bauteil (1)', 'Dach (2)'])
  expect(await groups.nth(1).locator('li').allInnerTexts()).toEqual(['dach-links.jpg', 'dach-rechts.png'])
  await expect.poll(() => pill().innerText()).toMatch(/Fotos\s*3$/)
  const images = page.locator('[data-section="photo-group"] img')
  await expect
    .poll(() => images.evaluateAll((all) => all.map((img) => (img as HTMLImageElement).naturalWidth)))
    .toEqual([480, 480, 480])
  // Reloading the list after the second import asked only for the new photo's thumbnail.
  expect(thumbnails.map((args) => args.size)).toEqual([480, 480, 480])
  expect(new Set(thumbnails.map((args) => args.id)).size).toBe(3)
})

test('the viewer steps with the arrow keys, saves caption and panel, hides a photo and saves the original', async () => {
  const { page } = browser
  const fullImages = recordCalls(page, 'photo_image')
  await show(page, backend.url, `/auftraege/${jobId}?tab=fotos`)
  const dialog = page.locator('dialog[open]')
  const title = dialog.locator('header h2')
  await page.locator('[data-section="photo-group"][data-panel="dach"] li button').first().click()
  await expect.poll(() => title.innerText()).toBe('dach-links.jpg')
  const full = dialog.locator('img[data-image="full"]')
  await expect.poll(() => full.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(640)
  expect(await dialog.locator('[data-line="photo-meta"]').innerText()).toMatch(/^dach-links\.jpg · \d+ KB · hinzugefügt \d\d\.\d\d\.\d{4}/)

  // In the list's order (the time of adding), wrapping at both ends.
  for (const [key, name] of [
    ['ArrowRight', 'dach-rechts.png'],
    ['ArrowRight', 'front.jpg'],
    ['ArrowRight', 'dach-links.jpg'],
    ['ArrowLeft', 'front.jpg'],
  ]) {
    await page.keyboard.press(key)
    await expect.poll(() => title.innerText()).toBe(name)
  }
  await dialog.getByRole('button', { name: 'Vorheriges Foto' }).click()
  await expect.poll(() => title.innerText()).toBe('dach-rechts.png')
  await expect.poll(() => full.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(640)
  expect(fullImages.map((args) => args.id).sort()).toEqual((await photos()).map((p) => p.id).sort())

  // Typing in the caption keeps the photo; blanks around the stored caption change nothing.
  const caption = dialog.locator('input[name="caption"]')
  const save = dialog.getByRole('button', { name: 'Speichern', exact: true })
  await caption.fill('  Delle am Dachholm  ')
  await page.keyboard.press('ArrowLeft')
  expect(await title.innerText()).toBe('dach-rechts.png')
  await dialog.locator('select[name="panel"]').selectOption({ label: 'Dachholm rechts' })
  await save.click()
  // The toast shows above the viewer and its backdrop, and can be closed there.
  const notice = page.locator('[data-host="toasts"] [data-tone="success"]').filter({ hasText: 'Foto gespeichert' })
  expect(
    await notice.evaluate((element) => {
      const box = element.getBoundingClientRect()
      return element.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2))
    }),
  ).toBe(true)
  await toast(page, 'Foto gespeichert')
  await expect.poll(() => title.innerText()).toBe('Delle am Dachholm')
  expect(await save.isDisabled()).toBe(true)
  await caption.fill(' Delle am Dachholm ')
  expect(await save.isDisabled()).toBe(true)
  const saved = (await photos()).find((p) => p.original_name === 'dach-rechts.png')!
  expect(saved).toMatchObject({ caption: 'Delle am Dachholm', panel: 'dachholm_r' })

  const target = join(files, 'kopie.png')
  await backend.call('test.queue_dialog', { paths: [target] })
  await dialog.getByRole('button', { name: 'Original speichern …' }).click()
  await toast(page, `Gespeichert: ${target}`)
  expect(readFileSync(target).equals(readFileSync(join(files, 'dach-rechts.png')))).toBe(true)

  await dialog.getByRole('button', { name: 'Ausblenden' }).click()
  await toast(page, 'Foto ausgeblendet')
  await expect.poll(() => page.locator('dialog[open]').count()).toBe(0)
  await expect.poll(() => page.locator('[data-section="photo-group"] li').count()).toBe(2)
  await expect.poll(() => pill().innerText()).toMatch(/Fotos\s*2$/)

  await page.getByText('Ausgeblendete anzeigen').click()
  const hidden = page.locator(`[data-photo="${saved.id}"]`)
  await hidden.waitFor()
  expect(await hidden.getAttribute('class')).toContain('opacity-50')
  await hidden.click()
  await dialog.getByText('ausgeblendet', { exact: true }).waitFor()
  await dialog.getByRole('button', { name: 'Wieder einblenden' }).click()
  await toast(page, 'Foto wieder eingeblendet')
  await expect.poll(() => pill().innerText()).toMatch(/Fotos\s*3$/)

  await page.locator('[data-section="photo-group"] li button').first().click()
  await dialog.waitFor()
  await page.keyboard.press('Escape')
  await expect.poll(() => page.locator('dialog[open]').count()).toBe(0)
})

test('the list asked before the hidden photos were taken away again does not come back with them', async () => {
  const { page } = browser
  const [shownFirst] = await photos(false)
  const archive = async (archived: boolean) => {
    const { version } = (await photos()).find((photo) => photo.id === shownFirst.id)!
    await backend.call('set_photo_archived', { opId: randomUUID(), id: shownFirst.id, version, archived })
  }
  await archive(true)
  await show(page, backend.url, `/auftraege/${jobId}?tab=fotos`)
  const tiles = page.locator('[data-section="photo-group"] li')
  await expect.poll(() => tiles.count()).toBe(2)
  // The list with the hidden photos is held back until the one without them has come.
  try {
    const showHidden = () => page.getByText('Ausgeblendete anzeigen').click()
    await answerFirstCallLast(page, 'list_photos', showHidden, showHidden)
    expect(await tiles.count()).toBe(2)
    expect(await page.locator(`[data-photo="${shownFirst.id}"]`).count()).toBe(0)
  } finally {
    await archive(false)
  }
})

import { execFileSync } from 'node:child_process'
import { randomUUID } from 'node:crypto'
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { writeImage } from './images'
import { startMailServer, type MailServer } from './mailServer'
import {
  answerFirstCallLast,
  recordCalls,
  setUpWorkspace,
  show,
  startBackend,
  startBrowser,
  TEST_VIEWPORT,
  toast as waitForToast,
  WINDOW_MIN_VIEWPORT,
  WINDOW_VIEWPORT,
  type Backend,
  type Browser,
} from './harness'
import { configureInvoicing, dayFromToday, issueInvoice, newCustomer, newJob, type Issued, type Job } from './invoicing'

let backend: Backend
let browser: Browser
let mail: MailServer
let customerId: string
/** The job whose documents the e-mail test sends. */
let sentJob: Job
const files = mkdtempSync(join(tmpdir(), 'kestrulan-case-documents-'))

beforeAll(async () => {
  mail = await startMailServer()
  backend = await startBackend({ args: ['--smtp-ca-bundle', mail.caBundle] })
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
  customerId = await newCustomer(backend, 'Doris', 'Dokument')
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  mail?.stop()
  rmSync(files, { recursive: true, force: true })
})

/** The SMTP account of the test's mail server. */
async function configureMail(): Promise<void> {
  await backend.call('update_email_settings', {
    opId: randomUUID(),
    expectedVersion: null,
    settings: {
      host: '127.0.0.1',
      port: mail.port,
      security: 'start_tls',
      username: 'werkstatt',
      from_address: 'info@dellenwerk.de',
      from_name: null,
      reply_to: null,
      bcc_self: false,
    },
    password: 'geheim',
  })
}

const opened = () => backend.call<string[]>('test.opened')
const toast = (text: string) => waitForToast(browser.page, text)

/** Saves a calculation of one roof dent at 250,00 € for the job. */
async function saveCalculation(job: Job): Promise<void> {
  const stored = await backend.call<{ data: { panels: unknown[] } }>('get_case', { id: job.id })
  stored.data.panels.push({
    panel: 'dach',
    aluminium: false,
    adhesive: false,
    dent_count: 3,
    pricing: { kind: 'price', amount: 25000 },
    note: null,
  })
  await backend.call('save_calculation', { opId: randomUUID(), jobId: job.id, expectedVersion: null, data: stored.data })
}

/** A job with a saved calculation, one photo and an issued invoice. */
async function completeJob(): Promise<{ job: Job; invoice: Issued }> {
  const job = await newJob(backend, customerId)
  await saveCalculation(job)
  const photo = await writeImage(browser.page, join(files, 'dach.jpg'), 'image/jpeg', '#2563eb')
  await backend.call('test.queue_dialog', { paths: [photo] })
  await backend.call('import_photos', { jobId: job.id, panel: 'dach' })
  const current = await backend.call<Job>('get_job', { id: job.id })
  await backend.call('change_job_status', { opId: randomUUID(), id: job.id, version: current.version, to: 'abgeschlossen' })
  const draft = await backend.call<{ id: string; version: number }>('create_draft_from_calculation', {
    opId: randomUUID(),
    jobId: job.id,
    taxCode: 'ust19',
  })
  const invoice = await backend.call<Issued>('issue_invoice', {
    opId: randomUUID(),
    draftId: draft.id,
    version: draft.version,
    issueDate: dayFromToday(0),
  })
  return { job, invoice }
}

async function openTab(job: Job): Promise<void> {
  await show(browser.page, backend.url, `/auftraege/${job.id}?tab=dokumente`)
  await browser.page.locator('[data-section="create-document"]').waitFor()
}

const tile = (kind: string) => browser.page.locator(`[data-section="create-document"] button[data-kind="${kind}"]`)
const rows = () => browser.page.locator('[data-section="documents"] tbody tr')

test('without calculation, photos or invoicing setup the estimate and the photo report are not offered', async () => {
  const { page } = browser
  const job = await newJob(backend, customerId)
  await openTab(job)
  await page.getByText('Keine Dokumente vorhanden').waitFor()
  expect(await tile('estimate').isDisabled()).toBe(true)
  expect(await tile('estimate').innerText()).toContain('Erst Kalkulation speichern')
  expect(await tile('photo_report').isDisabled()).toBe(true)
  expect(await tile('photo_report').getAttribute('title')).toBe('Noch keine Fotos')
  expect(await tile('repair_order').isDisabled()).toBe(false)

  await saveCalculation(job)
  await openTab(job)
  await tile('estimate').click()
  await page
    .getByRole('alert')
    .getByText('Bitte zuerst die Rechnungsstellung einrichten (Einstellungen → Firma und Allgemein).')
    .waitFor()
  expect(await page.locator('dialog[open]').count()).toBe(0)

  // A cancelled upload adds nothing and says nothing.
  const lists = recordCalls(page, 'list_case_documents')
  await page.getByRole('button', { name: 'Datei hochladen …' }).click()
  await expect.poll(() => lists.length).toBe(1)
  expect(await page.getByRole('alert').count()).toBe(0)
  expect(await rows().count()).toBe(0)
})

test('at the window size every tile holds its label on one line, inside the tile and the card', async () => {
  const { page } = browser
  const job = await newJob(backend, customerId)
  await page.setViewportSize(WINDOW_VIEWPORT)
  try {
    await openTab(job)
    const tiles = await page.locator('[data-section="create-document"]').evaluate((card) => {
      const cardBox = card.getBoundingClientRect()
      return [...card.querySelectorAll<HTMLElement>('button[data-kind]')].map((tile) => {
        const box = tile.getBoundingClientRect()
        const label = document.createRange()
        label.selectNodeContents(tile.querySelector('.font-medium')!)
        const lines = [...label.getClientRects()]
        return {
          kind: tile.dataset.kind,
          inCard: box.left >= cardBox.left && box.right <= cardBox.right,
          lines: lines.length,
          inTile: lines.every((line) => line.left >= box.left && line.right <= box.right),
        }
      })
    })
    expect(tiles.map((tile) => tile.kind)).toEqual(['estimate', 'repair_order', 'photo_report', 'handover', 'acceptance'])
    expect(tiles.filter((tile) => !tile.inCard || !tile.inTile || tile.lines !== 1)).toEqual([])
  } finally {
    await page.setViewportSize(TEST_VIEWPORT)
  }
})

test('each kind is generated and opened, the invoice PDF archived, and documents saved, hidden and uploaded', async () => {
  const { page } = browser
  await configureInvoicing(backend)
  const { job, invoice } = await completeJob()
  sentJob = job
  const generated = recordCalls(page, 'generate_case_document')
  await openTab(job)
  const archiveRow = page.locator('[data-row="archive"]')
  await expect.poll(() => archiveRow.getByRole('button').allInnerTexts()).toEqual([`Rechnung ${invoice.document_number} (297,50 €)`])

  await tile('estimate').click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByRole('heading', { name: 'Kostenvoranschlag erstellen' }).waitFor()
  expect(await dialog.locator('select[name="tax_code"] option:checked').innerText()).toBe('USt 19 %')
  await dialog.locator('textarea[name="note"]').fill('  Gültig 4 Wochen.  ')
  await dialog.getByRole('button', { name: 'Erstellen und öffnen' }).click()
  await toast('Kostenvoranschlag erstellt')
  expect(generated[0]).toMatchObject({ kind: 'estimate', options: { tax_code: 'ust19', note: 'Gültig 4 Wochen.' } })
  for (const [kind, label] of [
    ['repair_order', 'Reparaturauftrag'],
    ['photo_report', 'Fotobericht'],
    ['handover', 'Übergabeprotokoll'],
    ['acceptance', 'Abnahmebestätigung'],
  ]) {
    await tile(kind).click()
    await toast(`${label} erstellt`)
  }
  expect(generated.slice(1).map((args) => [args.kind, args.options])).toEqual(
    ['repair_order', 'photo_report', 'handover', 'acceptance'].map((kind) => [kind, { tax_code: null, note: null }]),
  )
  await expect.poll(async () => (await opened()).length).toBe(5)
  expect((await opened()).every((path) => path.endsWith('.pdf'))).toBe(true)

  await archiveRow.getByRole('button').click()
  await toast(`PDF für ${invoice.document_number} archiviert`)
  await expect.poll(() => archiveRow.count()).toBe(0)
  await expect.poll(() => rows().count()).toBe(6)
  const invoiceRow = rows().filter({ hasText: 'archiviert, unveränderlich' })
  expect(await invoiceRow.getAttribute('data-kind')).toBe('invoice')
  expect(await invoiceRow.getByRole('button', { name: 'Ausblenden' }).count()).toBe(0)
  expect(await rows().locator('td:first-child').allInnerTexts()).toEqual(expect.arrayContaining(['KV', 'RA', 'F', 'UP', 'AB', 'RN']))

  // Save as: the stored PDF lands where the dialog says.
  const estimateRow = rows().and(page.locator('[data-kind="estimate"]'))
  const target = join(files, 'Kostenvoranschlag.pdf')
  await backend.call('test.queue_dialog', { paths: [target] })
  await estimateRow.getByRole('button', { name: 'Speichern unter …' }).click()
  await toast(`Gespeichert: ${target}`)
  const text = execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' })
  expect(text).toContain('Kostenvoranschlag')
  expect(text).toContain('Gültig 4 Wochen.')
  const before = (await opened()).length
  await estimateRow.getByRole('button', { name: 'Öffnen', exact: true }).click()
  await expect.poll(async () => (await opened()).length).toBe(before + 1)

  // Hiding takes the row out of the list until hidden ones are shown.
  const order = rows().and(page.locator('[data-kind="repair_order"]'))
  await order.getByRole('button', { name: 'Ausblenden' }).click()
  await toast('Ausgeblendet')
  await expect.poll(() => rows().count()).toBe(5)
  await page.getByText('Ausgeblendete anzeigen').click()
  await expect.poll(() => rows().count()).toBe(6)
  expect(await order.getAttribute('class')).toContain('opacity-50')
  await order.getByRole('button', { name: 'Wieder einblenden' }).click()
  await toast('Wieder eingeblendet')

  const upload = join(files, 'Gutachten Hagel.pdf')
  copyFileSync(target, upload)
  await backend.call('test.queue_dialog', { paths: [upload] })
  await page.getByRole('button', { name: 'Datei hochladen …' }).click()
  await toast('„Gutachten Hagel“ hinzugefügt')
  const uploaded = rows().and(page.locator('[data-kind="upload"]'))
  expect(await uploaded.locator('td').first().innerText()).toBe('DA')
})

test('the buttons of every document row line up in their columns, also where the row cannot be hidden', async () => {
  const { page } = browser
  for (const viewport of [WINDOW_MIN_VIEWPORT, WINDOW_VIEWPORT]) {
    await page.setViewportSize(viewport)
    try {
      await openTab(sentJob)
      await expect.poll(() => rows().count()).toBe(7)
      // The left edge of each action of each row, the hide button's only where it is offered.
      const lefts = await rows().evaluateAll((elements) =>
        elements.map((row) => {
          const left = (name: string) => {
            const button = [...row.querySelectorAll('td:last-child button')].find(
              (element) => element.getAttribute('aria-label') === name || element.textContent?.trim() === name,
            )
            return button ? Math.round(button.getBoundingClientRect().left) : null
          }
          return {
            kind: (row as HTMLElement).dataset.kind,
            open: left('Öffnen'),
            send: left('Per E-Mail senden'),
            save: left('Speichern unter …'),
            hide: left('Ausblenden'),
          }
        }),
      )
      expect(lefts.find((row) => row.kind === 'invoice')?.hide).toBeNull()
      for (const column of ['open', 'send', 'save'] as const) {
        expect(new Set(lefts.map((row) => row[column])), `${column}: ${JSON.stringify(lefts)}`).toHaveProperty('size', 1)
      }
      expect(new Set(lefts.filter((row) => row.hide !== null).map((row) => row.hide)).size).toBe(1)
    } finally {
      await page.setViewportSize(TEST_VIEWPORT)
    }
  }
})

test('a document is sent by e-mail with a further document of the job and is listed as sent', async () => {
  const { page } = browser
  await configureMail()
  const sends = recordCalls(page, 'send_email')
  await openTab(sentJob)
  const estimateRow = rows().and(page.locator('[data-kind="estimate"]'))
  await estimateRow.getByRole('button', { name: 'Per E-Mail senden' }).click()
  const dialog = page.locator('dialog[open]')
  await dialog.getByRole('heading', { name: 'Per E-Mail senden' }).waitFor()
  await expect.poll(() => dialog.locator('input[name="subject"]').inputValue()).not.toBe('')
  // The customer has no address: the backend refuses the empty list under the field.
  expect(await dialog.locator('input[name="to"]').inputValue()).toBe('')
  await dialog.getByRole('button', { name: 'Senden' }).click()
  await dialog.locator('.field-error').getByText('Pflichtfeld').waitFor()
  await dialog.getByRole('alert').getByText('Bitte die markierten Felder prüfen.').waitFor()

  await dialog.locator('input[name="to"]').fill('kunde@example.org;chef@example.org , ')
  await dialog.locator('input[name="cc"]').fill('buero@example.org')
  await dialog.getByText('Weitere Dokumente des Auftrags anhängen').click()
  await dialog.getByText('Fotobericht', { exact: false }).first().click()
  await dialog.getByRole('button', { name: 'Senden' }).click()
  await toast('E-Mail an kunde@example.org, chef@example.org gesendet')
  await expect.poll(() => page.locator('dialog[open]').count()).toBe(0)
  expect(sends).toHaveLength(2)
  expect(sends[1].opId).toBe(sends[0].opId)
  expect(sends[1].input).toMatchObject({ to: ['kunde@example.org', 'chef@example.org'], cc: ['buero@example.org'] })
  expect((sends[1].input as { document_ids: string[] }).document_ids).toHaveLength(2)

  await expect.poll(() => mail.messages().length).toBe(1)
  const received = mail.messages()[0]
  expect(received.headers).toContainEqual(['To', 'kunde@example.org, chef@example.org'])
  expect(received.parts.map((part) => part.filename).filter((name) => name)).toHaveLength(2)

  const sent = page.locator('[data-section="sent-emails"] tbody tr')
  await expect.poll(() => sent.count()).toBe(1)
  expect(await sent.innerText()).toContain('kunde@example.org, chef@example.org, buero@example.org')
})

test('the issued invoice and its reminder letter open the e-mail dialog with their PDF', async () => {
  const { page } = browser
  const overdue = await issueInvoice(backend, customerId, { cents: 10000, issueDate: dayFromToday(-1), termsDays: 0 })
  await show(page, backend.url, `/rechnungen/beleg/${overdue.id}`)
  await page.getByRole('heading', { level: 1, name: /^Rechnung / }).waitFor()
  const dialog = page.locator('dialog[open]')
  await page.locator('header').getByRole('button', { name: 'Per E-Mail senden' }).click()
  await dialog.locator('[data-attachment="main"]').getByText(`Rechnung ${overdue.document_number}`, { exact: true }).waitFor()
  await dialog.getByRole('button', { name: 'Abbrechen' }).click()
  await expect.poll(() => page.locator('dialog[open]').count()).toBe(0)

  const panel = page.locator('[data-section="reminders"]')
  await panel.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click()
  await expect.poll(() => dialog.locator('[data-total="reminder"]').count()).toBe(1)
  await dialog.getByRole('button', { name: 'Erstellen & senden' }).click()
  await toast('Zahlungserinnerung erstellt')
  await dialog.getByRole('heading', { name: 'Per E-Mail senden' }).waitFor()
  await dialog.locator('[data-attachment="main"]').getByText(`Zahlungserinnerung ${overdue.document_number}`, { exact: true }).waitFor()
  await dialog.locator('input[name="to"]').fill('kunde@example.org')
  await dialog.getByRole('button', { name: 'Senden' }).click()
  await toast('E-Mail an kunde@example.org gesendet')
  await expect.poll(() => mail.messages().length).toBe(2)

  await panel.locator('[data-reminder="reminder"]').getByRole('button', { name: 'Per E-Mail senden' }).click()
  await dialog.getByRole('heading', { name: 'Per E-Mail senden' }).waitFor()
})

test('the list asked before the hidden documents were taken away again does not come back with them', async () => {
  const { page } = browser
  await openTab(sentJob)
  await expect.poll(() => rows().count()).toBeGreaterThan(1)
  const hidden = rows().filter({ has: page.getByRole('button', { name: 'Ausblenden' }) }).first()
  const name = (await hidden.locator('td').nth(1).innerText()).split('\n')[0]
  expect(await rows().filter({ hasText: name }).count()).toBe(1)
  await hidden.getByRole('button', { name: 'Ausblenden' }).click()
  await toast('Ausgeblendet')
  await expect.poll(() => rows().filter({ hasText: name }).count()).toBe(0)
  const shown = await rows().count()
  // The list with the hidden documents is held back until the one without them has come.
  const showHidden = () => page.getByText('Ausgeblendete anzeigen').click()
  await answerFirstCallLast(page, 'list_case_documents', showHidden, showHidden)
  expect(await rows().count()).toBe(shown)
  expect(await rows().filter({ hasText: name }).count()).toBe(0)
  await page.getByText('Ausgeblendete anzeigen').click()
  await rows().filter({ hasText: name }).getByRole('button', { name: 'Wieder einblenden' }).click()
  await toast('Wieder eingeblendet')
})

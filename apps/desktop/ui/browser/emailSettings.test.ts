import { afterAll, beforeAll, expect, test } from 'vitest'
import { recordCalls, setUpWorkspace, show, showLoaded, startBackend, startBrowser, toast, type Backend, type Browser } from './harness'
import { startMailServer, type MailServer } from './mailServer'

let mail: MailServer
let backend: Backend
let browser: Browser

beforeAll(async () => {
  mail = await startMailServer()
  backend = await startBackend({ args: ['--smtp-ca-bundle', mail.caBundle] })
  browser = await startBrowser()
  await setUpWorkspace(browser.page, backend.url)
})
afterAll(async () => {
  await browser?.stop()
  await backend?.stop()
  mail?.stop()
})

test('the SMTP account is saved, a test mail reaches the server, and an empty password keeps the stored one', async () => {
  const { page } = browser
  await showLoaded(page, backend.url, '/einstellungen?tab=email', ['get_email_setup'])
  const form = page.locator('[data-section="smtp"]')
  const send = form.getByRole('button', { name: 'Testmail senden' })
  await form.getByText('Wird im Schlüsselbund des Betriebssystems gespeichert.').waitFor()
  await form.locator('input[name="test_to"]').fill('kunde@example.org')
  expect(await send.isDisabled()).toBe(true)

  const encryption = form.getByRole('tablist', { name: 'Verschlüsselung' })
  await encryption.getByRole('tab', { name: 'SSL/TLS (meist Port 465)' }).click()
  expect(await form.locator('input[name="port"]').inputValue()).toBe('465')
  await encryption.getByRole('tab', { name: 'STARTTLS (meist Port 587)' }).click()
  expect(await form.locator('input[name="port"]').inputValue()).toBe('587')
  await form.locator('input[name="port"]').fill('2525')
  await encryption.getByRole('tab', { name: 'SSL/TLS (meist Port 465)' }).click()
  expect(await form.locator('input[name="port"]').inputValue()).toBe('2525')
  await encryption.getByRole('tab', { name: 'STARTTLS (meist Port 587)' }).click()

  const saves = recordCalls(page, 'update_email_settings')
  await form.locator('input[name="host"]').fill('127.0.0.1')
  await form.locator('input[name="port"]').fill(String(mail.port))
  await form.locator('input[name="username"]').fill('werkstatt')
  await form.locator('input[name="password"]').fill('geheim')
  await form.locator('input[name="from_address"]').fill('info@dellenwerk.de')
  await form.getByRole('button', { name: 'Konto speichern' }).click()
  await toast(page, 'E-Mail-Konto gespeichert')
  await form.getByText('Gespeichert. Leer lassen, um es beizubehalten.').waitFor()
  expect(await form.locator('input[name="password"]').inputValue()).toBe('')
  expect(saves[0]).toMatchObject({
    expectedVersion: null,
    password: 'geheim',
    settings: { host: '127.0.0.1', port: mail.port, security: 'start_tls', from_name: null, reply_to: null, bcc_self: true },
  })

  await expect.poll(() => form.locator('input[name="test_to"]').inputValue()).toBe('info@dellenwerk.de')
  await send.click()
  await toast(page, 'Testnachricht an info@dellenwerk.de gesendet')
  await expect.poll(() => mail.messages().length).toBe(1)
  expect(mail.messages()[0].headers).toContainEqual(['To', 'info@dellenwerk.de'])

  await form.locator('input[name="from_name"]').fill('Dellenwerk')
  await form.getByRole('button', { name: 'Konto speichern' }).click()
  await expect.poll(() => saves.length).toBe(2)
  expect(saves[1]).toMatchObject({ expectedVersion: 1, password: null, settings: { from_name: 'Dellenwerk' } })
  await toast(page, 'E-Mail-Konto gespeichert')
  // The stored password still logs in.
  await send.click()
  await expect.poll(() => mail.messages().length).toBe(2)
})

test('saving the templates stores every kind in force, with the edited one', async () => {
  const { page } = browser
  await show(page, backend.url, '/einstellungen?tab=email')
  const card = page.locator('[data-section="email-templates"]')
  const saves = recordCalls(page, 'update_email_templates')
  await card.getByRole('tab', { name: 'RN' }).click()
  await expect.poll(() => card.locator('input[name="subject"]').inputValue()).not.toBe('')
  await card.locator('input[name="subject"]').fill('Ihre Rechnung {dokumentnummer}')
  await card.getByRole('button', { name: 'Vorlagen speichern' }).click()
  await toast(page, 'E-Mail-Vorlagen gespeichert')
  const setup = await backend.call<{ effective: [string, { subject: string }][]; templates_version: number }>('get_email_setup')
  const sent = saves[0].templates as { by_kind: Record<string, unknown> }
  expect(Object.keys(sent.by_kind).sort()).toEqual(setup.effective.map(([kind]) => kind).sort())
  expect(Object.fromEntries(setup.effective).invoice.subject).toBe('Ihre Rechnung {dokumentnummer}')
  expect(setup.templates_version).toBe(1)
})

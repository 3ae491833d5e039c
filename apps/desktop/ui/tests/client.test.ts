import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { CommandClient, CommandError, invokeCommand, newOpId, toCommandError } from '../src/api/client'
import { httpBridge, setBridge } from '../src/bridge'
import { installFakeBridge, type FakeBridge } from './fakeBridge'

// Method, command and argument keys, in the order the dispatcher expects them.
const TABLE: [keyof typeof CommandClient, string, string[]][] = [
  ['appStatus', 'app_status', []],
  ['initializeWorkspace', 'initialize_workspace', ['input']],
  ['recoverRestore', 'recover_restore', []],
  ['dashboard', 'dashboard', []],
  ['statistics', 'statistics', ['from', 'to']],
  ['statisticsReport', 'statistics_report', ['from', 'to']],
  ['listCustomers', 'list_customers', ['search', 'includeArchived']],
  ['getCustomer', 'get_customer', ['id']],
  ['createCustomer', 'create_customer', ['opId', 'data']],
  ['updateCustomer', 'update_customer', ['opId', 'id', 'version', 'data']],
  ['setCustomerArchived', 'set_customer_archived', ['opId', 'id', 'version', 'archived']],
  ['listEmployees', 'list_employees', ['search', 'includeArchived']],
  ['createEmployee', 'create_employee', ['opId', 'data']],
  ['updateEmployee', 'update_employee', ['opId', 'id', 'version', 'data']],
  ['setEmployeeArchived', 'set_employee_archived', ['opId', 'id', 'version', 'archived']],
  ['listVehicles', 'list_vehicles', ['customerId', 'search']],
  ['getVehicle', 'get_vehicle', ['id']],
  ['createVehicle', 'create_vehicle', ['opId', 'data']],
  ['updateVehicle', 'update_vehicle', ['opId', 'id', 'version', 'data']],
  ['setVehicleArchived', 'set_vehicle_archived', ['opId', 'id', 'version', 'archived']],
  ['listJobs', 'list_jobs', ['status']],
  ['getJob', 'get_job', ['id']],
  ['calendarJobs', 'calendar_jobs', ['from', 'to']],
  ['createJob', 'create_job', ['opId', 'data']],
  ['updateJobDetails', 'update_job_details', ['opId', 'id', 'version', 'data']],
  ['changeJobStatus', 'change_job_status', ['opId', 'id', 'version', 'to']],
  ['auditTrail', 'audit_trail', ['entityType', 'entityId']],
  ['getCase', 'get_case', ['id']],
  ['previewCalculation', 'preview_calculation', ['data']],
  ['saveCalculation', 'save_calculation', ['opId', 'jobId', 'expectedVersion', 'data']],
  ['createDraftFromCalculation', 'create_draft_from_calculation', ['opId', 'jobId', 'taxCode']],
  ['listPhotos', 'list_photos', ['jobId', 'includeArchived']],
  ['importPhotos', 'import_photos', ['jobId', 'panel']],
  ['photoThumbnail', 'photo_thumbnail', ['id', 'size']],
  ['photoImage', 'photo_image', ['id']],
  ['updatePhoto', 'update_photo', ['opId', 'id', 'version', 'details']],
  ['setPhotoArchived', 'set_photo_archived', ['opId', 'id', 'version', 'archived']],
  ['savePhoto', 'save_photo', ['id']],
  ['listCaseDocuments', 'list_case_documents', ['jobId', 'includeArchived']],
  ['generateCaseDocument', 'generate_case_document', ['opId', 'jobId', 'kind', 'options']],
  ['issuedDocumentPdf', 'issued_document_pdf', ['id']],
  ['uploadCaseDocument', 'upload_case_document', ['jobId']],
  ['openCaseDocument', 'open_case_document', ['id']],
  ['saveCaseDocument', 'save_case_document', ['id']],
  ['setCaseDocumentArchived', 'set_case_document_archived', ['opId', 'id', 'version', 'archived']],
  ['getDocumentSettings', 'get_document_settings', []],
  ['updateDocumentSettings', 'update_document_settings', ['opId', 'expectedVersion', 'settings']],
  ['chooseLogo', 'choose_logo', []],
  ['storedImage', 'stored_image', ['sha256']],
  ['installStarterCatalog', 'install_starter_catalog', ['opId']],
  ['getPdrSettings', 'get_pdr_settings', []],
  ['updatePdrSettings', 'update_pdr_settings', ['opId', 'expectedVersion', 'settings']],
  ['getWorkCatalog', 'get_work_catalog', []],
  ['updateWorkCatalog', 'update_work_catalog', ['opId', 'expectedVersion', 'catalog']],
  ['getInvoicingConfig', 'get_invoicing_config', []],
  ['updateInvoicingConfig', 'update_invoicing_config', ['opId', 'expectedVersion', 'config']],
  ['listDrafts', 'list_drafts', []],
  ['getDraft', 'get_draft', ['id']],
  ['createDraft', 'create_draft', ['opId', 'data']],
  ['updateDraft', 'update_draft', ['opId', 'id', 'version', 'data']],
  ['discardDraft', 'discard_draft', ['opId', 'id', 'version']],
  ['previewDraft', 'preview_draft', ['lines']],
  ['issueInvoice', 'issue_invoice', ['opId', 'draftId', 'version', 'issueDate']],
  ['getReminderSettings', 'get_reminder_settings', []],
  ['updateReminderSettings', 'update_reminder_settings', ['opId', 'expectedVersion', 'settings']],
  ['invoiceReminders', 'invoice_reminders', ['id']],
  ['previewPaymentReminder', 'preview_payment_reminder', ['request']],
  ['issuePaymentReminder', 'issue_payment_reminder', ['opId', 'request']],
  ['listDocuments', 'list_documents', ['from', 'to']],
  ['getDocument', 'get_document', ['id']],
  ['cancelInvoice', 'cancel_invoice', ['opId', 'id', 'issueDate', 'reason']],
  ['copyDocumentToDraft', 'copy_document_to_draft', ['opId', 'id']],
  ['recordPayment', 'record_payment', ['opId', 'input']],
  ['reversePayment', 'reverse_payment', ['opId', 'paymentId', 'reversedOn', 'reason']],
  ['previewExport', 'preview_export', ['request']],
  ['executeExport', 'execute_export', ['opId', 'request']],
  ['exportHistory', 'export_history', []],
  ['saveExport', 'save_export', ['id']],
  ['getAccountMapping', 'get_account_mapping', []],
  ['updateAccountMapping', 'update_account_mapping', ['opId', 'expectedVersion', 'mapping']],
  ['createBackup', 'create_backup', []],
  ['chooseBackupForRestore', 'choose_backup_for_restore', []],
  ['confirmRestore', 'confirm_restore', []],
  ['cancelRestore', 'cancel_restore', []],
  ['updateStatus', 'update_status', []],
  ['checkForUpdate', 'check_for_update', []],
  ['installUpdate', 'install_update', []],
  ['openLogFolder', 'open_log_folder', []],
  ['getLineTemplates', 'get_line_templates', []],
  ['updateLineTemplates', 'update_line_templates', ['opId', 'expectedVersion', 'templates']],
  ['getEmailSetup', 'get_email_setup', []],
  ['updateEmailSettings', 'update_email_settings', ['opId', 'expectedVersion', 'settings', 'password']],
  ['updateEmailTemplates', 'update_email_templates', ['opId', 'expectedVersion', 'templates']],
  ['sendTestEmail', 'send_test_email', ['to']],
  ['prepareEmail', 'prepare_email', ['documentId']],
  ['sendEmail', 'send_email', ['opId', 'input']],
  ['listSentEmails', 'list_sent_emails', ['jobId']],
  ['exportAllData', 'export_all_data', []],
  ['logFrontendError', 'log_frontend_error', ['message']],
  ['openThirdPartyNotices', 'open_third_party_notices', []],
]

let fake: FakeBridge
beforeEach(() => {
  fake = installFakeBridge()
  fake.handlers = new Proxy({}, { get: () => () => null })
})

describe('CommandClient', () => {
  test('has one method per command, one hundred in all', () => {
    expect(TABLE).toHaveLength(100)
    expect(Object.keys(CommandClient).sort()).toEqual(TABLE.map(([m]) => m).sort())
    expect(new Set(TABLE.map(([, c]) => c)).size).toBe(100)
  })

  test.each(TABLE)('%s sends %s with its keys in order', async (method, command, keys) => {
    const values = keys.map((key) => `value-of-${key}`)
    await (CommandClient[method] as (...args: unknown[]) => Promise<unknown>)(...values)
    expect(fake.calls).toHaveLength(1)
    expect(fake.calls[0].command).toBe(command)
    expect(Object.keys(fake.calls[0].args)).toEqual(keys)
  })

  test('parameters are passed through; wrapped templates; includeArchived defaults to false', async () => {
    await CommandClient.listCustomers()
    await CommandClient.listEmployees('Ma', true)
    await CommandClient.updateLineTemplates('op', null, [{ key: 'a' }])
    await CommandClient.updateEmailTemplates('op', 3, { invoice: { subject: 's' } })
    await CommandClient.updateCustomer('op', 'id', 4, { first_name: 'A' })
    expect(fake.calls.map((c) => c.args)).toEqual([
      { includeArchived: false },
      { search: 'Ma', includeArchived: true },
      { opId: 'op', expectedVersion: null, templates: { items: [{ key: 'a' }] } },
      { opId: 'op', expectedVersion: 3, templates: { by_kind: { invoice: { subject: 's' } } } },
      { opId: 'op', id: 'id', version: 4, data: { first_name: 'A' } },
    ])
  })

  test('an omitted parameter is absent and a method without arguments sends {}', async () => {
    await CommandClient.listVehicles(undefined, 'Golf')
    await CommandClient.dashboard()
    expect(fake.calls[0].args).toEqual({ search: 'Golf' })
    expect(Object.hasOwn(fake.calls[0].args, 'customerId')).toBe(false)
    expect(fake.calls[1].args).toEqual({})
  })

  test('the result is passed through untouched', async () => {
    const bytes = new Uint8Array([1, 2, 3])
    fake.handlers = { photo_image: () => bytes, get_customer: () => ({ id: 'c', version: 2 }) }
    await expect(CommandClient.photoImage('p')).resolves.toBe(bytes)
    await expect(CommandClient.getCustomer('c')).resolves.toEqual({ id: 'c', version: 2 })
  })
})

describe('command errors', () => {
  test.each([
    [
      'a backend error object',
      { kind: 'validation', code: 'validation_failed', message: 'm', fields: [{ field: 'a', code: 'required' }] },
      ['validation', 'validation_failed', 'm', [{ field: 'a', code: 'required' }]],
    ],
    ['an error object without fields', { kind: 'rule', code: 'job_frozen', message: 'x' }, ['rule', 'job_frozen', 'x', []]],
    ['the bridge text', 'Command foo not found', ['internal', 'internal', 'Command foo not found', []]],
    ['an object with kind but no code', { kind: 'rule', message: 'x' }, ['internal', 'internal', '[object Object]', []]],
    ['null', null, ['internal', 'internal', 'null', []]],
    ['a network failure', new TypeError('Failed to fetch'), ['internal', 'internal', 'TypeError: Failed to fetch', []]],
  ])('%s', async (_name, thrown, [kind, code, message, fields]) => {
    fake.handlers = { dashboard: () => Promise.reject(thrown) }
    const error = await CommandClient.dashboard().catch((e: unknown) => e)
    expect(error).toBeInstanceOf(CommandError)
    expect(error).toBeInstanceOf(Error)
    expect(error).toMatchObject({ kind, code, message, fields })
  })

  test('an unknown command answers like the dispatcher', async () => {
    fake.handlers = {}
    await expect(invokeCommand('nope')).rejects.toMatchObject({ kind: 'internal', message: 'Command nope not found' })
  })

  test('an existing command error is kept as it is', () => {
    const error = new CommandError('io', 'open_failed', 'x')
    expect(toCommandError(error)).toBe(error)
  })
})

test('operation ids are fresh lower-case hyphenated UUIDs', () => {
  const ids = [newOpId(), newOpId()]
  expect(ids[0]).not.toBe(ids[1])
  for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/)
})

describe('HTTP transport', () => {
  afterEach(() => vi.unstubAllGlobals())

  function answer(status: number, body: BodyInit | null, type?: string) {
    const fetchMock = vi.fn(async () =>
      new Response(body, { status, headers: type ? { 'Content-Type': type } : {} }),
    )
    vi.stubGlobal('fetch', fetchMock)
    setBridge(httpBridge())
    return fetchMock
  }

  test('posts the arguments as JSON to /ipc/<command>', async () => {
    const fetchMock = answer(200, '{"state":"ready"}', 'application/json')
    await expect(CommandClient.getCustomer('c1')).resolves.toEqual({ state: 'ready' })
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('/ipc/get_customer')
    expect(init.method).toBe('POST')
    expect(JSON.parse(String(init.body))).toEqual({ id: 'c1' })
  })

  test.each([
    ['a JSON null', 200, 'null', 'application/json', null],
    ['an empty JSON body', 200, '', 'application/json; charset=utf-8', null],
    ['a JSON text', 200, '"RolledBack"', 'application/json', 'RolledBack'],
  ])('%s is decoded', async (_name, status, body, type, expected) => {
    answer(status, body, type)
    await expect(CommandClient.recoverRestore()).resolves.toEqual(expected)
  })

  test('raw bytes come back as bytes', async () => {
    answer(200, new Uint8Array([0xff, 0xd8, 0xff]), 'image/jpeg')
    const result = await CommandClient.photoThumbnail('p', 256)
    expect(result).toBeInstanceOf(Uint8Array)
    expect(Array.from(result)).toEqual([0xff, 0xd8, 0xff])
  })

  test.each([
    ['an error object', 400, '{"kind":"not_found","code":"customer","message":"customer not found","fields":[]}', 'application/json', ['not_found', 'customer', 'customer not found']],
    ['the dispatcher text', 400, 'invalid args `id` for command `get_customer`: bad', 'text/plain', ['internal', 'internal', 'invalid args `id` for command `get_customer`: bad']],
    ['a broken JSON body', 500, '{oops', 'application/json', ['internal', 'internal', '{oops']],
  ])('%s becomes a command error', async (_name, status, body, type, [kind, code, message]) => {
    answer(status, body, type)
    await expect(CommandClient.getCustomer('x')).rejects.toMatchObject({ kind, code, message })
  })

  test('a list arrives in parts: each part is shown with the rows before it, and the whole list resolves', async () => {
    const text = JSON.stringify([{ id: 'a', name: 'Jürgen' }, { id: 'b', name: 'Škoda, "Octavia"' }, { id: 'c', name: '[ ]' }])
    // The pieces split a row, a two-byte letter and an escaped quote.
    const bytes = new TextEncoder().encode(text)
    const byteAt = (index: number) => new TextEncoder().encode(text.slice(0, index)).length
    const cuts = [0, 10, byteAt(text.indexOf('Š')) + 1, byteAt(text.indexOf('\\"')) + 1, bytes.length]
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (let i = 1; i < cuts.length; i++) controller.enqueue(bytes.slice(cuts[i - 1], cuts[i]))
        controller.close()
      },
    })
    answer(200, body, 'application/json')
    const shown: string[][] = []
    const rows = await CommandClient.listJobs<{ id: string }[]>(null, (arrived) => void shown.push(arrived.map((row) => row.id)))
    expect(rows).toEqual(JSON.parse(text))
    expect(shown.at(-1)).toEqual(['a', 'b', 'c'])
    expect(shown.length).toBeGreaterThan(1)
    expect(shown.every((ids, i) => i === 0 || ids.length > shown[i - 1].length)).toBe(true)
  })

  test('a stopped call reads no further: the rest of the answer is cancelled and the call fails', async () => {
    let cancelled = false
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('[{"id":"a"},'))
        controller.enqueue(new TextEncoder().encode('{"id":"b"}'))
      },
      cancel() {
        cancelled = true
      },
    })
    answer(200, body, 'application/json')
    const stop = new AbortController()
    const shown: unknown[] = []
    const call = CommandClient.listVehicles<{ id: string }[]>(null, '', (rows) => {
      shown.push(rows)
      stop.abort()
    }, stop.signal)
    await expect(call).rejects.toBeInstanceOf(CommandError)
    expect(shown).toEqual([[{ id: 'a' }]])
    expect(cancelled).toBe(true)
  })

  test.each([
    ['an answer that breaks off', '[{"id":"a"},{"id"', 'application/json'],
    ['an answer that is no list', '{"id":"a"}', 'application/json'],
    ['an error of the command', '{"kind":"rule","code":"x","message":"m","fields":[]}', 'application/json', 400],
  ])('%s fails the list call with a command error', async (_name, body, type, status = 200) => {
    answer(status, body, type)
    await expect(CommandClient.listCustomers('', false, () => {})).rejects.toBeInstanceOf(CommandError)
  })

  test('events delivered by the window reach subscribers until they unsubscribe', () => {
    const bridge = httpBridge()
    const seen: unknown[] = []
    const stop = bridge.listen('update-progress', (payload) => seen.push(payload))
    window.__kestrulanEvent?.('update-progress', { phase: 'download', downloaded: 1, total: 2 })
    window.__kestrulanEvent?.('other', 1)
    stop()
    window.__kestrulanEvent?.('update-progress', { phase: 'install' })
    expect(seen).toEqual([{ phase: 'download', downloaded: 1, total: 2 }])
  })
})

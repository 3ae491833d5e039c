// The command client: one method per backend command, each building the command's argument
// object with the exact keys the dispatcher decodes, in the order listed. Results are passed
// through as the backend sends them; a view names the type it expects (`listCustomers<Customer[]>()`).

import { bridge } from '../bridge'
import { CommandError, toCommandError } from './commandError'
import type { AppStatus, UpdateInfo, UpdateStatus, WorkspaceDto } from './types'

export { CommandError, toCommandError } from './commandError'
export type { FieldError } from './commandError'

type Args = Record<string, unknown>

/**
 * Calls a backend command with one argument object and returns its decoded result (JSON, null,
 * or the raw bytes of an image command). Every failure becomes a `CommandError`.
 */
export async function invokeCommand<T = unknown>(command: string, args: Args = {}): Promise<T> {
  try {
    return (await bridge().invoke(command, sent(args))) as T
  } catch (error) {
    throw toCommandError(error)
  }
}

/**
 * Calls a command that answers a list and resolves with all its rows. `shown`, when given, gets
 * the rows received so far (a new array each time) whenever more have arrived, so that a view
 * shows the first rows of a long list before the rest has come. `signal` stops the call: the
 * rest is not read, and it rejects. Failures as `invokeCommand`.
 */
export async function invokeRows<T>(
  command: string,
  args: Args,
  shown?: (rows: T[]) => void,
  signal?: AbortSignal,
): Promise<T[]> {
  const current = bridge()
  try {
    if (!shown || !current.invokeRows) return (await current.invoke(command, sent(args))) as T[]
    const rows: T[] = []
    const onRows = (part: unknown[]): void => {
      for (const row of part) rows.push(row as T)
      shown(rows.slice())
    }
    await current.invokeRows(command, sent(args), onRows, signal)
    return rows
  } catch (error) {
    throw toCommandError(error)
  }
}

// The argument object as sent: keys whose value is undefined are left out.
function sent(args: Args): Args {
  const kept: Args = {}
  for (const [key, value] of Object.entries(args)) if (value !== undefined) kept[key] = value
  return kept
}

/** A fresh operation id: a random UUID, lower-case and hyphenated. */
export function newOpId(): string {
  return crypto.randomUUID()
}

const call = invokeCommand

// A list command whose rows a view can show as they arrive; `T` is the whole answer's type.
const list = <T>(command: string, args: Args, shown?: (rows: T) => void, signal?: AbortSignal) =>
  invokeRows(command, args, shown as ((rows: unknown[]) => void) | undefined, signal) as Promise<T>

type Id = string
type OpId = string
type Version = number
type Expected = number | null

export const CommandClient = {
  appStatus: () => call<AppStatus>('app_status'),
  initializeWorkspace: (input: {
    organization_name: string
    owner_display_name: string
    device_name: string
  }) => call<WorkspaceDto>('initialize_workspace', { input }),
  recoverRestore: () => call<string>('recover_restore'),
  dashboard: <T = unknown>() => call<T>('dashboard'),
  statistics: <T = unknown>(from: string, to: string) => call<T>('statistics', { from, to }),
  statisticsReport: <T = unknown>(from: string, to: string) =>
    call<T>('statistics_report', { from, to }),

  listCustomers: <T = unknown>(
    search?: string | null,
    includeArchived = false,
    shown?: (rows: T) => void,
    signal?: AbortSignal,
  ) => list<T>('list_customers', { search, includeArchived }, shown, signal),
  getCustomer: <T = unknown>(id: Id) => call<T>('get_customer', { id }),
  createCustomer: <T = unknown>(opId: OpId, data: unknown) =>
    call<T>('create_customer', { opId, data }),
  updateCustomer: <T = unknown>(opId: OpId, id: Id, version: Version, data: unknown) =>
    call<T>('update_customer', { opId, id, version, data }),
  setCustomerArchived: <T = unknown>(opId: OpId, id: Id, version: Version, archived: boolean) =>
    call<T>('set_customer_archived', { opId, id, version, archived }),

  listEmployees: <T = unknown>(search?: string | null, includeArchived = false) =>
    call<T>('list_employees', { search, includeArchived }),
  createEmployee: <T = unknown>(opId: OpId, data: unknown) =>
    call<T>('create_employee', { opId, data }),
  updateEmployee: <T = unknown>(opId: OpId, id: Id, version: Version, data: unknown) =>
    call<T>('update_employee', { opId, id, version, data }),
  setEmployeeArchived: <T = unknown>(opId: OpId, id: Id, version: Version, archived: boolean) =>
    call<T>('set_employee_archived', { opId, id, version, archived }),

  listVehicles: <T = unknown>(
    customerId?: Id | null,
    search?: string | null,
    shown?: (rows: T) => void,
    signal?: AbortSignal,
  ) => list<T>('list_vehicles', { customerId, search }, shown, signal),
  getVehicle: <T = unknown>(id: Id) => call<T>('get_vehicle', { id }),
  createVehicle: <T = unknown>(opId: OpId, data: unknown) =>
    call<T>('create_vehicle', { opId, data }),
  updateVehicle: <T = unknown>(opId: OpId, id: Id, version: Version, data: unknown) =>
    call<T>('update_vehicle', { opId, id, version, data }),
  setVehicleArchived: <T = unknown>(opId: OpId, id: Id, version: Version, archived: boolean) =>
    call<T>('set_vehicle_archived', { opId, id, version, archived }),

  listJobs: <T = unknown>(status?: string | null, shown?: (rows: T) => void, signal?: AbortSignal) =>
    list<T>('list_jobs', { status }, shown, signal),
  getJob: <T = unknown>(id: Id) => call<T>('get_job', { id }),
  calendarJobs: <T = unknown>(from: string, to: string) => call<T>('calendar_jobs', { from, to }),
  createJob: <T = unknown>(opId: OpId, data: unknown) => call<T>('create_job', { opId, data }),
  updateJobDetails: <T = unknown>(opId: OpId, id: Id, version: Version, data: unknown) =>
    call<T>('update_job_details', { opId, id, version, data }),
  changeJobStatus: <T = unknown>(opId: OpId, id: Id, version: Version, to: string) =>
    call<T>('change_job_status', { opId, id, version, to }),
  auditTrail: <T = unknown>(entityType: string, entityId: Id) =>
    call<T>('audit_trail', { entityType, entityId }),

  getCase: <T = unknown>(id: Id) => call<T>('get_case', { id }),
  previewCalculation: <T = unknown>(data: unknown) => call<T>('preview_calculation', { data }),
  saveCalculation: <T = unknown>(opId: OpId, jobId: Id, expectedVersion: Expected, data: unknown) =>
    call<T>('save_calculation', { opId, jobId, expectedVersion, data }),
  createDraftFromCalculation: <T = unknown>(opId: OpId, jobId: Id, taxCode: string) =>
    call<T>('create_draft_from_calculation', { opId, jobId, taxCode }),

  listPhotos: <T = unknown>(jobId: Id, includeArchived?: boolean) =>
    call<T>('list_photos', { jobId, includeArchived }),
  importPhotos: <T = unknown>(jobId: Id, panel?: string | null) =>
    call<T>('import_photos', { jobId, panel }),
  photoThumbnail: (id: Id, size?: number) =>
    call<Uint8Array>('photo_thumbnail', { id, size }),
  photoImage: (id: Id) => call<Uint8Array>('photo_image', { id }),
  updatePhoto: <T = unknown>(opId: OpId, id: Id, version: Version, details: unknown) =>
    call<T>('update_photo', { opId, id, version, details }),
  setPhotoArchived: <T = unknown>(opId: OpId, id: Id, version: Version, archived: boolean) =>
    call<T>('set_photo_archived', { opId, id, version, archived }),
  savePhoto: <T = unknown>(id: Id) => call<T>('save_photo', { id }),

  listCaseDocuments: <T = unknown>(jobId: Id, includeArchived?: boolean) =>
    call<T>('list_case_documents', { jobId, includeArchived }),
  generateCaseDocument: <T = unknown>(opId: OpId, jobId: Id, kind: string, options?: unknown) =>
    call<T>('generate_case_document', { opId, jobId, kind, options }),
  issuedDocumentPdf: <T = unknown>(id: Id) => call<T>('issued_document_pdf', { id }),
  uploadCaseDocument: <T = unknown>(jobId: Id) => call<T>('upload_case_document', { jobId }),
  openCaseDocument: <T = unknown>(id: Id) => call<T>('open_case_document', { id }),
  saveCaseDocument: <T = unknown>(id: Id) => call<T>('save_case_document', { id }),
  setCaseDocumentArchived: <T = unknown>(
    opId: OpId,
    id: Id,
    version: Version,
    archived: boolean,
  ) => call<T>('set_case_document_archived', { opId, id, version, archived }),
  getDocumentSettings: <T = unknown>() => call<T>('get_document_settings'),
  updateDocumentSettings: (opId: OpId, expectedVersion: Expected, settings: unknown) =>
    call<number>('update_document_settings', { opId, expectedVersion, settings }),
  chooseLogo: <T = unknown>() => call<T>('choose_logo'),
  storedImage: (sha256: string) => call<Uint8Array>('stored_image', { sha256 }),

  installStarterCatalog: <T = unknown>(opId: OpId) => call<T>('install_starter_catalog', { opId }),
  getPdrSettings: <T = unknown>() => call<T>('get_pdr_settings'),
  updatePdrSettings: (opId: OpId, expectedVersion: Expected, settings: unknown) =>
    call<number>('update_pdr_settings', { opId, expectedVersion, settings }),
  getWorkCatalog: <T = unknown>() => call<T>('get_work_catalog'),
  updateWorkCatalog: (opId: OpId, expectedVersion: Expected, catalog: unknown) =>
    call<number>('update_work_catalog', { opId, expectedVersion, catalog }),

  getInvoicingConfig: <T = unknown>() => call<T>('get_invoicing_config'),
  updateInvoicingConfig: (opId: OpId, expectedVersion: Expected, config: unknown) =>
    call<number>('update_invoicing_config', { opId, expectedVersion, config }),
  listDrafts: <T = unknown>() => call<T>('list_drafts'),
  getDraft: <T = unknown>(id: Id) => call<T>('get_draft', { id }),
  createDraft: <T = unknown>(opId: OpId, data: unknown) => call<T>('create_draft', { opId, data }),
  updateDraft: <T = unknown>(opId: OpId, id: Id, version: Version, data: unknown) =>
    call<T>('update_draft', { opId, id, version, data }),
  discardDraft: <T = unknown>(opId: OpId, id: Id, version: Version) =>
    call<T>('discard_draft', { opId, id, version }),
  previewDraft: <T = unknown>(lines: unknown) => call<T>('preview_draft', { lines }),
  issueInvoice: <T = unknown>(opId: OpId, draftId: Id, version: Version, issueDate: string) =>
    call<T>('issue_invoice', { opId, draftId, version, issueDate }),

  getReminderSettings: <T = unknown>() => call<T>('get_reminder_settings'),
  updateReminderSettings: (opId: OpId, expectedVersion: Expected, settings: unknown) =>
    call<number>('update_reminder_settings', { opId, expectedVersion, settings }),
  invoiceReminders: <T = unknown>(id: Id) => call<T>('invoice_reminders', { id }),
  previewPaymentReminder: <T = unknown>(request: unknown) =>
    call<T>('preview_payment_reminder', { request }),
  issuePaymentReminder: <T = unknown>(opId: OpId, request: unknown) =>
    call<T>('issue_payment_reminder', { opId, request }),

  listDocuments: <T = unknown>(from?: string | null, to?: string | null) =>
    call<T>('list_documents', { from, to }),
  getDocument: <T = unknown>(id: Id) => call<T>('get_document', { id }),
  cancelInvoice: <T = unknown>(opId: OpId, id: Id, issueDate: string, reason: string) =>
    call<T>('cancel_invoice', { opId, id, issueDate, reason }),
  copyDocumentToDraft: <T = unknown>(opId: OpId, id: Id) =>
    call<T>('copy_document_to_draft', { opId, id }),
  recordPayment: <T = unknown>(opId: OpId, input: unknown) =>
    call<T>('record_payment', { opId, input }),
  reversePayment: <T = unknown>(opId: OpId, paymentId: Id, reversedOn: string, reason: string) =>
    call<T>('reverse_payment', { opId, paymentId, reversedOn, reason }),

  previewExport: <T = unknown>(request: unknown) => call<T>('preview_export', { request }),
  executeExport: <T = unknown>(opId: OpId, request: unknown) =>
    call<T>('execute_export', { opId, request }),
  exportHistory: <T = unknown>() => call<T>('export_history'),
  saveExport: <T = unknown>(id: Id) => call<T>('save_export', { id }),
  getAccountMapping: <T = unknown>() => call<T>('get_account_mapping'),
  updateAccountMapping: (opId: OpId, expectedVersion: Expected, mapping: unknown) =>
    call<number>('update_account_mapping', { opId, expectedVersion, mapping }),
  createBackup: <T = unknown>() => call<T>('create_backup'),
  chooseBackupForRestore: <T = unknown>() => call<T>('choose_backup_for_restore'),
  confirmRestore: <T = unknown>() => call<T>('confirm_restore'),
  cancelRestore: <T = unknown>() => call<T>('cancel_restore'),

  updateStatus: () => call<UpdateStatus>('update_status'),
  checkForUpdate: () => call<UpdateInfo | null>('check_for_update'),
  installUpdate: () => call<unknown>('install_update'),
  openLogFolder: () => call<null>('open_log_folder'),

  getLineTemplates: <T = unknown>() => call<T>('get_line_templates'),
  updateLineTemplates: (opId: OpId, expectedVersion: Expected, templates: unknown[]) =>
    call<number>('update_line_templates', { opId, expectedVersion, templates: { items: templates } }),
  getEmailSetup: <T = unknown>() => call<T>('get_email_setup'),
  updateEmailSettings: (
    opId: OpId,
    expectedVersion: Expected,
    settings: unknown,
    password?: string | null,
  ) => call<number>('update_email_settings', { opId, expectedVersion, settings, password }),
  updateEmailTemplates: (opId: OpId, expectedVersion: Expected, templates: unknown) =>
    call<number>('update_email_templates', {
      opId,
      expectedVersion,
      templates: { by_kind: templates },
    }),
  sendTestEmail: <T = unknown>(to: string) => call<T>('send_test_email', { to }),
  prepareEmail: <T = unknown>(documentId: Id) => call<T>('prepare_email', { documentId }),
  sendEmail: <T = unknown>(opId: OpId, input: unknown) => call<T>('send_email', { opId, input }),
  listSentEmails: <T = unknown>(jobId: Id) => call<T>('list_sent_emails', { jobId }),
  exportAllData: <T = unknown>() => call<T>('export_all_data'),
  logFrontendError: (message: string) => call<null>('log_frontend_error', { message }),
  openThirdPartyNotices: () => call<null>('open_third_party_notices'),
} as const

export type CommandClientType = typeof CommandClient

export const isCommandError = (value: unknown): value is CommandError =>
  value instanceof CommandError

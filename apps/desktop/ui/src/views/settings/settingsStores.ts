// The two settings documents that several tabs edit: the invoicing configuration (issuer, tax
// codes, number series, payment term, invoice text) and the document settings (logo and the
// texts of estimates and repair orders). Each store lives from its first use until the page
// reloads, so edits made in one tab survive switching to another and back.

import { computed, reactive, ref } from 'vue'
import { actionStarts, clearedByActions } from '../../actionBanners'
import { CommandClient, newOpId } from '../../api/client'
import { errorMessage, fieldErrors, type FieldErrorMap } from '../../api/errors'
import { decimalToInput, emptyToNull, parseDecimal } from '../../format'
import { translate } from '../../i18n'
import { showToast } from '../../toast'

export type TaxTreatment = 'taxable' | 'reverse_charge' | 'exempt'

export interface TaxCode {
  code: string
  label: string
  rate_percent: string
  treatment: TaxTreatment
  invoice_note: string | null
}

export interface NumberSeries {
  series: string
  prefix: string
  width: number
  yearly_reset: boolean
}

export interface Bank {
  account_holder: string
  iban: string
  bic: string | null
  bank_name: string | null
}

export interface Issuer {
  name: string
  street: string
  postal_code: string
  city: string
  country_code: string
  tax_number: string | null
  vat_id: string | null
  email: string | null
  phone: string | null
  phone2: string | null
  website: string | null
  bank: Bank | null
  legal_footer: string | null
}

export interface InvoicingConfig {
  issuer: Issuer
  tax_codes: TaxCode[]
  tax_rounding: 'per_tax_code_total' | 'per_line'
  invoice_series: NumberSeries
  cancellation_series: NumberSeries
  payment_terms_days: number | string
  invoice_text: string | null
}

export function startConfig(): InvoicingConfig {
  return {
    issuer: {
      name: '',
      street: '',
      postal_code: '',
      city: '',
      country_code: 'DE',
      tax_number: '',
      vat_id: '',
      email: '',
      phone: '',
      phone2: '',
      website: '',
      bank: null,
      legal_footer: '',
    },
    tax_codes: [],
    tax_rounding: 'per_tax_code_total',
    invoice_series: { series: 'belege', prefix: 'RE-', width: 5, yearly_reset: false },
    cancellation_series: { series: 'belege', prefix: 'ST-', width: 5, yearly_reset: false },
    payment_terms_days: 14,
    invoice_text: '',
  }
}

/** A snapshot-based dirty flag: dirty once a snapshot exists and the current text differs. */
function useSnapshot(current: () => unknown) {
  const snapshot = ref<string | null>(null)
  const take = () => (snapshot.value = JSON.stringify(current()))
  const dirty = computed(() => snapshot.value !== null && snapshot.value !== JSON.stringify(current()))
  return { snapshot, take, dirty }
}

function textOf(value: string | null | undefined): string {
  return value ?? ''
}

/** The configuration as the backend takes it, or null when a tax rate cannot be read. */
export function configToSend(
  config: InvoicingConfig,
  withBank: boolean,
  bank: Bank,
  sharedCounter: boolean,
): InvoicingConfig | null {
  const rates = config.tax_codes.map((code) => parseDecimal(code.rate_percent || '0', 2))
  if (rates.some((rate) => rate === null)) return null
  const issuer = config.issuer
  const invoiceSeries = config.invoice_series
  const ownName = config.cancellation_series.series
  const cancellationName = sharedCounter
    ? invoiceSeries.series
    : ownName === invoiceSeries.series
      ? `${invoiceSeries.series}-storno`
      : ownName
  return {
    ...config,
    issuer: {
      ...issuer,
      tax_number: emptyToNull(issuer.tax_number),
      vat_id: emptyToNull(issuer.vat_id),
      email: emptyToNull(issuer.email),
      phone: emptyToNull(issuer.phone),
      phone2: emptyToNull(issuer.phone2),
      website: emptyToNull(issuer.website),
      legal_footer: emptyToNull(issuer.legal_footer),
      bank: withBank
        ? { ...bank, bic: emptyToNull(bank.bic), bank_name: emptyToNull(bank.bank_name) }
        : null,
    },
    tax_codes: config.tax_codes.map((code, index) => ({
      ...code,
      rate_percent: rates[index]!,
      invoice_note: emptyToNull(code.invoice_note),
    })),
    invoice_series: { ...invoiceSeries, width: Number(invoiceSeries.width) },
    cancellation_series: {
      ...config.cancellation_series,
      series: cancellationName,
      width: Number(config.cancellation_series.width),
    },
    payment_terms_days: Number(config.payment_terms_days) || 0,
    invoice_text: emptyToNull(config.invoice_text),
  }
}

function createInvoicingConfigStore() {
  const config = reactive<InvoicingConfig>(startConfig())
  const version = ref<number | null>(null)
  const withBank = ref(false)
  const bank = reactive<Bank>({ account_holder: '', iban: '', bic: '', bank_name: '' })
  const sharedCounter = ref(true)
  const loadError = ref<string | null>(null)
  const error = ref<string | null>(null)
  const fields = ref<FieldErrorMap>({})
  const busy = ref(false)
  const { snapshot, take, dirty } = useSnapshot(() => [config, withBank.value, bank, sharedCounter.value])

  async function load(): Promise<void> {
    if (dirty.value) return
    try {
      const answer = await CommandClient.getInvoicingConfig<{ config: InvoicingConfig; version: number } | null>()
      loadError.value = null
      if (answer === null) {
        if (snapshot.value === null) take()
        return
      }
      const stored = answer.config
      Object.assign(config, stored, {
        invoice_text: textOf(stored.invoice_text),
        issuer: {
          ...stored.issuer,
          tax_number: textOf(stored.issuer.tax_number),
          vat_id: textOf(stored.issuer.vat_id),
          email: textOf(stored.issuer.email),
          phone: textOf(stored.issuer.phone),
          phone2: textOf(stored.issuer.phone2),
          website: textOf(stored.issuer.website),
          legal_footer: textOf(stored.issuer.legal_footer),
        },
        tax_codes: stored.tax_codes.map((code) => ({
          ...code,
          rate_percent: decimalToInput(code.rate_percent),
        })),
      })
      version.value = answer.version
      withBank.value = stored.issuer.bank !== null && stored.issuer.bank !== undefined
      if (stored.issuer.bank) {
        Object.assign(bank, stored.issuer.bank, {
          bic: textOf(stored.issuer.bank.bic),
          bank_name: textOf(stored.issuer.bank.bank_name),
        })
      }
      sharedCounter.value = stored.invoice_series.series === stored.cancellation_series.series
      take()
    } catch (failure) {
      loadError.value = errorMessage(failure)
    }
  }

  async function save(toast: string = translate('settings.saved_default')): Promise<boolean> {
    actionStarts()
    error.value = null
    fields.value = {}
    const sent = configToSend(config, withBank.value, bank, sharedCounter.value)
    if (sent === null) {
      fields.value = { 'tax_codes.rate_percent': translate('settings.invalid_tax_rate') }
      return false
    }
    busy.value = true
    try {
      version.value = await CommandClient.updateInvoicingConfig(newOpId(), version.value, sent)
      loadError.value = null
      take()
      showToast(toast)
      return true
    } catch (failure) {
      error.value = errorMessage(failure)
      const map = fieldErrors(failure)
      if (map['issuer.bank.iban'] === translate('errors.field_invalid')) {
        map['issuer.bank.iban'] = translate('settings.iban_invalid')
      }
      fields.value = map
      const hasFields = Object.keys(map).length > 0
      showToast(
        hasFields ? translate('settings.not_saved_check') : error.value || translate('settings.not_saved'),
        'error',
      )
      return false
    } finally {
      busy.value = false
    }
  }

  /** Forgets the messages of the last failed load or save; the edits stay. */
  function clearErrors(): void {
    loadError.value = null
    error.value = null
    fields.value = {}
  }

  return {
    config,
    version,
    withBank,
    bank,
    sharedCounter,
    loadError,
    error,
    fields,
    busy,
    dirty,
    load,
    save,
    clearErrors,
  }
}

export interface ImageRef {
  sha256: string
  media_type: string
}

export interface DocumentSettings {
  logo: ImageRef | null
  repair_order_terms: string | null
  estimate_note: string | null
}

function createDocumentSettingsStore() {
  const settings = reactive<DocumentSettings>({ logo: null, repair_order_terms: '', estimate_note: '' })
  const version = ref<number | null>(null)
  const loadError = ref<string | null>(null)
  const error = ref<string | null>(null)
  const fields = ref<FieldErrorMap>({})
  const busy = ref(false)
  const { take, dirty } = useSnapshot(() => settings)

  async function load(): Promise<void> {
    if (dirty.value) return
    try {
      const answer = await CommandClient.getDocumentSettings<{ settings: DocumentSettings; version: number | null }>()
      Object.assign(settings, answer.settings, {
        repair_order_terms: textOf(answer.settings.repair_order_terms),
        estimate_note: textOf(answer.settings.estimate_note),
      })
      version.value = answer.version
      loadError.value = null
      take()
    } catch (failure) {
      loadError.value = errorMessage(failure)
    }
  }

  async function save(toast: string = translate('settings.saved_default')): Promise<boolean> {
    actionStarts()
    error.value = null
    busy.value = true
    try {
      version.value = await CommandClient.updateDocumentSettings(newOpId(), version.value, {
        logo: settings.logo,
        repair_order_terms: emptyToNull(settings.repair_order_terms),
        estimate_note: emptyToNull(settings.estimate_note),
      })
      fields.value = {}
      loadError.value = null
      take()
      showToast(toast)
      return true
    } catch (failure) {
      error.value = errorMessage(failure)
      fields.value = fieldErrors(failure)
      return false
    } finally {
      busy.value = false
    }
  }

  function clearErrors(): void {
    loadError.value = null
    error.value = null
    fields.value = {}
  }

  return { settings, version, loadError, error, fields, busy, dirty, load, save, clearErrors }
}

let invoicing: ReturnType<typeof createInvoicingConfigStore> | null = null
let documents: ReturnType<typeof createDocumentSettingsStore> | null = null

/**
 * The page's invoicing configuration store, made on first use; while the calling component
 * lives, an action that starts clears the message of the store's last failed save (its field
 * errors and a failed load stay).
 */
export function invoicingConfigStore() {
  const store = (invoicing ??= createInvoicingConfigStore())
  clearedByActions(() => (store.error.value = null))
  return store
}

/** The page's document settings store, made on first use; its messages as the one above. */
export function documentSettingsStore() {
  const store = (documents ??= createDocumentSettingsStore())
  clearedByActions(() => (store.error.value = null))
  return store
}

/**
 * Forgets the errors both stores hold, for a tab shown anew: they belong to the tab whose save
 * failed, and a tab that is shown again starts without the marks of an earlier visit.
 */
export function clearSettingsErrors(): void {
  invoicing?.clearErrors()
  documents?.clearErrors()
}

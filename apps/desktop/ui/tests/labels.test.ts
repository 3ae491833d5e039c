import { describe, expect, test } from 'vitest'
import { setLocale, translate } from '../src/i18n'
import {
  caseDocumentLabels,
  customerDisplayName,
  damageTypeLabels,
  jobStatusLabels,
  jobStatusTones,
  panelLabels,
  paymentStateTones,
  JOB_STATUSES,
} from '../src/labels'
import { calcUnitLabels, defaultRates, loadRates, rateLabels, toHours } from '../src/rates'
import { installFakeBridge } from './fakeBridge'

describe('label maps', () => {
  test('list their members in the backend order and read as nothing for others', () => {
    expect(Object.keys(jobStatusLabels)).toEqual([...JOB_STATUSES])
    expect(Object.keys(panelLabels)[0]).toBe('stossfaenger_vorne')
    expect(Object.keys(panelLabels)).toHaveLength(19)
    expect(jobStatusLabels.in_bearbeitung).toBe('In Bearbeitung')
    expect(jobStatusLabels.Anfrage).toBeUndefined()
    expect(rateLabels.general_pdr).toBe(translate('calc.rate_general_pdr'))
    expect(calcUnitLabels.aw12).toBe(translate('calc.unit_aw12'))
  })

  test('every status has a tone', () => {
    expect(Object.keys(jobStatusTones)).toEqual([...JOB_STATUSES])
    expect(jobStatusTones.storniert).toBe('red')
    expect(paymentStateTones.partially_paid).toBe('blue')
  })

  test.each([
    ['estimate', { code: 'KV', label: 'Kostenvoranschlag' }],
    ['handover', { code: 'UP', label: 'Übergabeprotokoll' }],
    ['upload', { code: 'DA', label: 'Datei' }],
    ['mystery', {}],
  ])('case document kind %s', (kind, pair) => {
    expect(caseDocumentLabels(kind)).toEqual(pair)
  })

  test('damage types follow the language', () => {
    expect(damageTypeLabels()).toEqual(['Hagelschaden', 'Parkschaden', 'Unfallschaden', 'Vandalismus', 'Sonstiges'])
    setLocale('en')
    expect(damageTypeLabels()[0]).toBe(translate('labels.damage_hail'))
  })

  test.each([
    [{ kind: 'business', company_name: 'Muster GmbH', first_name: 'A' }, 'Muster GmbH'],
    [{ kind: 'business' }, ''],
    [{ kind: 'individual', first_name: 'Anna', last_name: 'Berg' }, 'Anna Berg'],
    [{ kind: 'individual', first_name: '', last_name: 'Berg' }, 'Berg'],
    [{ kind: 'individual', first_name: 'Anna', last_name: null }, 'Anna'],
  ])('customerDisplayName(%o) = %o', (customer, name) => {
    expect(customerDisplayName(customer)).toBe(name)
  })
})

describe('rates', () => {
  test.each([
    [24, 'aw12', 2],
    [24, 'aw10', 2.4],
    [1.5, 'hours', 1.5],
    [30, 'weird', 3],
  ])('toHours(%o, %s) = %o', (value, unit, hours) => {
    expect(toHours(value, unit)).toBeCloseTo(hours, 10)
  })

  test('defaultRates is a fresh table each time', () => {
    const a = defaultRates()
    a.labour = 5
    expect(defaultRates().labour).toBe(0)
    expect(defaultRates().paint_material_percent).toBe('0')
  })

  test('a calculation without rates gets the defaults overlaid with the stored ones', async () => {
    const fake = installFakeBridge({
      get_pdr_settings: () => ({ value: { rates: { general_pdr: 9500, paint_material_percent: '12.5' } }, version: 3 }),
    })
    const calculation: { rates?: Record<string, unknown> | null } = { rates: null }
    const rates = await loadRates(calculation)
    expect(rates).toEqual({ ...defaultRates(), general_pdr: 9500, paint_material_percent: '12.5' })
    expect(calculation.rates).toBe(rates)
    expect(rates.incidentals).toBe(0)
    expect(fake.names()).toEqual(['get_pdr_settings'])
  })

  test('a failed settings read counts as no settings; existing rates need no call', async () => {
    const fake = installFakeBridge({ get_pdr_settings: () => Promise.reject({ kind: 'unavailable', code: 'database_unavailable' }) })
    expect(await loadRates({})).toEqual(defaultRates())
    const own = { labour: 1 }
    expect(await loadRates({ rates: own })).toBe(own)
    expect(fake.names()).toEqual(['get_pdr_settings'])
  })
})

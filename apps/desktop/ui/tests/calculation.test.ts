import { afterEach, describe, expect, test, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { setLocale } from '../src/i18n'
import {
  addCatalogueParts,
  awToHours,
  blankItem,
  changePaintKind,
  divideRounded,
  hoursToAw,
  paintGroups,
  paintItem,
  panelDetails,
  ratePerUnit,
  removePanel,
  selectPanel,
  setPricingKind,
  toggleCatalogueItem,
  type CalculationData,
  type CatalogGroup,
  type EstimateItem,
  type LabourUnit,
} from '../src/views/case/calculation'
import { carDiagramGeometry, hiddenPanels } from '../src/views/case/carDiagram'
import { isCaseTab } from '../src/views/case/caseTabs'
import { PREVIEW_DELAY_MS, useWorkingCopy } from '../src/views/case/workingCopy'
import { chooseJob, parseMileage, vehicleData, emptyVehicleForm } from '../src/views/vehicles/vehicleForm'
import type { Job } from '../src/api/records'
import { backendError, installFakeBridge } from './fakeBridge'
import { calculation, totals } from './records'

afterEach(() => vi.useRealTimers())

describe('panel entries', () => {
  test('a panel is added once, in click order, with the new-entry key order', () => {
    const data = calculation()
    expect(selectPanel(data, 'dach', false)).toBe('dach')
    selectPanel(data, 'motorhaube', false)
    selectPanel(data, 'dach', false)
    expect(data.panels.map((entry) => entry.panel)).toEqual(['dach', 'motorhaube'])
    expect(JSON.stringify(data.panels[0])).toBe(
      '{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":0},"note":null}',
    )
  })

  test('a read-only calculation only makes the panel active', () => {
    const data = calculation()
    expect(selectPanel(data, 'dach', true)).toBe('dach')
    expect(data.panels).toEqual([])
  })

  test('removing gives the first remaining panel, none after the last', () => {
    const data = calculation()
    for (const panel of ['dach', 'motorhaube', 'heckklappe'] as const) selectPanel(data, panel, false)
    expect(removePanel(data, 'motorhaube')).toBe('dach')
    expect(removePanel(data, 'dach')).toBe('heckklappe')
    expect(removePanel(data, 'heckklappe')).toBeNull()
  })

  test('switching the pricing kind starts at zero; the same kind keeps its value', () => {
    const data = calculation()
    selectPanel(data, 'dach', false)
    const entry = data.panels[0]
    setPricingKind(entry, 'labour')
    entry.pricing = { kind: 'labour', units: '3.5' }
    setPricingKind(entry, 'labour')
    expect(entry.pricing).toEqual({ kind: 'labour', units: '3.5' })
    setPricingKind(entry, 'price')
    setPricingKind(entry, 'labour')
    expect(entry.pricing).toEqual({ kind: 'labour', units: '0' })
  })

  test.each<[string, Partial<CalculationData['panels'][number]>, LabourUnit, string]>([
    ['nothing', {}, 'hours', ''],
    ['no dents for a count of 0', { dent_count: 0 }, 'hours', ''],
    ['one dent', { dent_count: 1 }, 'hours', '1 Delle'],
    ['time and surcharges', { dent_count: 12, pricing: { kind: 'labour', units: '2.5' }, aluminium: true, adhesive: true }, 'aw10', '12 Dellen · 2,5 10 AW · Alu · Klebetechnik'],
  ])('details: %s', (_, over, unit, expected) => {
    const data = calculation()
    selectPanel(data, 'dach', false)
    Object.assign(data.panels[0], over)
    expect(panelDetails(data.panels[0], unit)).toBe(expected)
  })
})

describe('vehicle sketch', () => {
  test('twelve outlines over ten panels; the other nine are chips in panel order', () => {
    const regions = carDiagramGeometry.regions
    expect(regions).toHaveLength(12)
    expect(regions.filter((r) => r.panel === 'dach')).toHaveLength(2)
    expect(regions.filter((r) => r.panel === 'seitenwand_hl')).toHaveLength(2)
    expect(new Set(regions.map((r) => r.panel)).size).toBe(10)
    expect(hiddenPanels).toEqual([
      'stossfaenger_vorne',
      'kotfluegel_vr',
      'a_saeule_l',
      'a_saeule_r',
      'tuer_vr',
      'tuer_hr',
      'schweller_r',
      'seitenwand_hr',
      'stossfaenger_hinten',
    ])
    for (const region of regions) expect(region.d).toMatch(/^M [\d ]+.*Z$/)
  })

  test.each([
    ['fotos', true],
    ['info', true],
    ['fahrzeug', false],
    [undefined, false],
  ])('case tab %s: %s', (value, expected) => {
    expect(isCaseTab(value)).toBe(expected)
  })
})

describe('catalogue items', () => {
  const group: CatalogGroup = {
    name: 'Dach',
    section: 'parts',
    panel: 'dach',
    items: [
      { key: 'k-1', code: 'T1', description: 'Clip', unit_price: 120 },
      { key: 'k-2', code: null, description: 'Leiste', unit_price: 0 },
    ],
  }

  test('ticking a catalogue item twice removes it again', () => {
    const data = calculation()
    toggleCatalogueItem(data, group, group.items[0])
    expect(data.items).toEqual([
      { section: 'parts', code: 'T1', description: 'Clip', panel: 'dach', quantity: '1', unit_price: 120, catalog_ref: 'k-1' },
    ])
    toggleCatalogueItem(data, group, group.items[0])
    expect(data.items).toEqual([])
  })

  test('adding the same catalogue part twice raises its quantity', () => {
    const data = calculation()
    addCatalogueParts(data, [group], new Set(['k-1']))
    addCatalogueParts(data, [group], new Set(['k-1', 'k-2']))
    expect(data.items.map((entry) => [entry.catalog_ref, entry.quantity])).toEqual([
      ['k-1', '2'],
      ['k-2', '1'],
    ])
  })
})

describe('paint items', () => {
  test('descriptions are German whatever the interface language', () => {
    setLocale('en')
    expect(paintItem('motorhaube', 'repair').description).toBe('Instandsetzungslackierung Motorhaube')
  })

  test('a generated text follows the kind; a hand-written one stays for "other"', () => {
    const entry = paintItem('motorhaube', 'repair')
    changePaintKind(entry, 'blend')
    expect([entry.paint_kind, entry.description]).toEqual(['blend', 'Beilackierung Motorhaube'])
    changePaintKind(entry, 'other')
    expect(entry.description).toBe('Sonstige Lackierarbeit Motorhaube')
    entry.description = 'Spiegelkappe'
    changePaintKind(entry, 'other')
    expect(entry.description).toBe('Spiegelkappe')
    changePaintKind(entry, 'spot_repair')
    expect(entry.description).toBe('Spot-Repair Motorhaube')
  })

  test('groups follow the panel order; items without panel come last', () => {
    const data = calculation({
      items: [
        { ...paintItem('heckklappe', 'repair') },
        { ...paintItem('motorhaube', 'repair'), panel: null },
        { ...paintItem('motorhaube', 'blend') },
        { section: 'labour', code: null, description: 'x', panel: 'dach', quantity: '1', unit_price: 0, catalog_ref: null },
      ],
    })
    expect(paintGroups(data)).toEqual([
      { panel: 'motorhaube', indexes: [2] },
      { panel: 'heckklappe', indexes: [0] },
      { panel: null, indexes: [1] },
    ])
  })
})

describe('time and rates', () => {
  test.each([
    [8500, 'aw10', 850],
    [8500, 'hours', 8500],
    [8502, 'aw12', 709],
    [8501, 'aw12', 708],
    [-8502, 'aw12', -709],
  ] as const)('%i cents per hour in %s is %i per unit, halves away from zero', (hourly, unit, expected) => {
    expect(ratePerUnit(hourly, unit)).toBe(expected)
  })

  test('rounding a half away from zero', () => {
    expect([divideRounded(5, 10), divideRounded(-5, 10), divideRounded(4, 10)]).toEqual([1, -1, 0])
  })

  test.each([
    ['25', 'aw12', '2.08', '25'],
    ['15', 'hours', '1.5', '15'],
    ['7,5', 'aw10', '0.75', '7,5'],
    ['abc', 'aw10', '0', '0'],
  ] as const)('%s AW in %s is %s hours, shown again as %s', (typed, unit, hours, shown) => {
    expect(awToHours(typed, unit)).toBe(hours)
    expect(hoursToAw(hours, unit)).toBe(shown)
  })
})

describe('working copy', () => {
  function setup(
    preview: (args: Record<string, unknown>) => unknown,
    waiting?: (item: EstimateItem) => boolean,
  ) {
    const fake = installFakeBridge({ preview_calculation: preview })
    const scope = effectScope()
    const copy = scope.run(() => useWorkingCopy(waiting))!
    return { fake, scope, copy }
  }
  const previews = (fake: ReturnType<typeof installFakeBridge>) =>
    fake.calls.filter((call) => call.command === 'preview_calculation')

  test('loading shows the stored totals and asks for no preview', async () => {
    vi.useFakeTimers()
    const { fake, copy } = setup(() => totals(1))
    copy.load(calculation(), totals(500))
    await nextTick()
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS * 3)
    expect(previews(fake)).toEqual([])
    expect(copy.dirty.value).toBe(false)
    expect(copy.totals.value?.net_total).toBe(500)
  })

  test('typing sends one preview a pause after the last change, with the copy of that moment', async () => {
    vi.useFakeTimers()
    const { fake, copy } = setup(() => totals(777))
    copy.load(calculation(), totals(0))
    for (const rate of [1, 12, 123]) {
      copy.copy.value!.hourly_rate = rate
      await nextTick()
      await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS - 50)
    }
    expect(previews(fake)).toEqual([])
    await vi.advanceTimersByTimeAsync(50)
    expect(previews(fake)).toHaveLength(1)
    expect((previews(fake)[0].args.data as CalculationData).hourly_rate).toBe(123)
    expect(copy.totals.value?.net_total).toBe(777)
    expect(copy.dirty.value).toBe(true)
  })

  test('a failed preview keeps the last totals and shows its message until a good one', async () => {
    vi.useFakeTimers()
    let fail = true
    const { copy } = setup(() =>
      fail ? Promise.reject(backendError('validation', 'invalid', 'x')) : totals(42),
    )
    copy.load(calculation(), totals(10))
    copy.copy.value!.hourly_rate = 1
    await nextTick()
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS)
    expect(copy.totals.value?.net_total).toBe(10)
    expect(copy.previewError.value).toBe('Bitte die markierten Felder prüfen.')
    fail = false
    copy.copy.value!.hourly_rate = 2
    await nextTick()
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS)
    expect([copy.totals.value?.net_total, copy.previewError.value]).toEqual([42, null])
  })

  test('a blank item not reported yet is previewed under a stand-in, once reported as it is', async () => {
    vi.useFakeTimers()
    // As the backend: a blank description fails the preview.
    const refuseBlank = (args: Record<string, unknown>) =>
      (args.data as CalculationData).items.some((item) => item.description.trim() === '')
        ? Promise.reject(backendError('validation', 'invalid', 'items.description'))
        : totals(300)
    const reported = ref(false)
    const { fake, copy } = setup(refuseBlank, (item) => item.description === '' && !reported.value)
    copy.load(calculation(), totals(100))
    copy.copy.value!.items.push(blankItem('parts'))
    await nextTick()
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS)
    const sent = (n: number) => (previews(fake)[n].args.data as CalculationData).items[0].description
    expect([sent(0), copy.totals.value?.net_total, copy.previewError.value]).toEqual(['–', 300, null])
    // The copy itself keeps its blank text.
    expect(copy.copy.value!.items[0].description).toBe('')

    reported.value = true
    await nextTick()
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS)
    expect(previews(fake)).toHaveLength(2)
    expect([sent(1), copy.totals.value?.net_total]).toEqual(['', 300])
    expect(copy.previewError.value).toBe('Bitte die markierten Felder prüfen.')

    // Removing the row is back to the loaded state: its stored totals, no message, no preview.
    copy.copy.value!.items.pop()
    await nextTick()
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS * 2)
    expect(previews(fake)).toHaveLength(2)
    expect([copy.totals.value?.net_total, copy.previewError.value]).toEqual([100, null])
  })

  test('an edit back to the loaded state is clean; marking clean takes the copy as it is', async () => {
    const { copy } = setup(() => totals(0))
    copy.load(calculation({ hourly_rate: 5 }), totals(0))
    copy.copy.value!.hourly_rate = 6
    expect(copy.dirty.value).toBe(true)
    copy.copy.value!.hourly_rate = 5
    expect(copy.dirty.value).toBe(false)
    copy.copy.value!.hourly_rate = 7
    copy.markClean()
    expect(copy.dirty.value).toBe(false)
  })
})

describe('vehicle form', () => {
  test.each([
    ['', null],
    ['  ', null],
    ['45.210', 45210],
    ['1.234.567', 1234567],
    ['120', 120],
    ['12,5', undefined],
    ['-3', undefined],
    ['12 km', undefined],
  ])('mileage %j reads as %j', (text, expected) => {
    expect(parseMileage(text)).toBe(expected)
  })

  test('blank texts are sent as null; an unreadable mileage sends nothing', () => {
    const form = { ...emptyVehicleForm('c-1'), make: 'VW', model: '  ', vin: ' WVW ', mileage: '10.000' }
    expect(vehicleData(form)).toEqual({
      customer_id: 'c-1',
      make: 'VW',
      model: null,
      variant: null,
      registration_number: null,
      vin: 'WVW',
      first_registration: null,
      color: null,
      mileage_km: 10000,
      notes: null,
    })
    expect(vehicleData({ ...form, mileage: '1,5' })).toBeUndefined()
  })

  const job = (id: string, status: Job['status']) => ({ id, status }) as Job
  test.each([
    ['the selected job while the vehicle has it', [job('a', 'bezahlt'), job('b', 'anfrage')], 'a', 'a'],
    ['else the first open one', [job('a', 'bezahlt'), job('b', 'storniert'), job('c', 'anfrage')], 'x', 'c'],
    ['else the first one', [job('a', 'bezahlt'), job('b', 'storniert')], null, 'a'],
    ['none without jobs', [], 'a', null],
  ])('opens %s', (_, jobs, selected, expected) => {
    expect(chooseJob(jobs, selected)).toBe(expected)
  })
})

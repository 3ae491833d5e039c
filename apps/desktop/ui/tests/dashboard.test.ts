import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import ColumnChart from '../src/views/dashboard/ColumnChart.vue'
import StackedBars from '../src/views/dashboard/StackedBars.vue'
import { axisTicks, categoryColour, categoryLabel, compactAmount, monthLabel, splitParts } from '../src/views/dashboard/charts'
import { setLocale } from '../src/i18n'

afterEach(() => setLocale('de'))

describe('axisTicks', () => {
  test.each([
    [95000, [0, 25000, 50000, 75000, 100000]],
    [100000, [0, 25000, 50000, 75000, 100000]],
    [0, [0]],
    [-500, [0]],
    [1, [0, 0, 1, 1, 1]],
    [7, [0, 2, 4, 6, 8]],
    [123456, [0, 50000, 100000, 150000]],
    [40000, [0, 10000, 20000, 30000, 40000]],
    [41000, [0, 20000, 40000, 60000]],
  ])('a largest value of %d gives %j', (maximum, ticks) => {
    expect(axisTicks(maximum)).toEqual(ticks)
  })
})

test.each([
  ['Dach', 0, '#2a78d6'],
  ['Hagel', 4, '#e87ba4'],
  ['Tür', 5, '#94a3b8'],
  ['Sonstige', 1, '#94a3b8'],
  ['Ohne Angabe', 0, '#94a3b8'],
])('the category %s at %d is drawn in %s', (label, position, colour) => {
  expect(categoryColour(label, position)).toBe(colour)
})

test('the catch-all categories follow the language, data labels stay', () => {
  setLocale('en')
  expect(categoryLabel('Sonstige')).not.toBe('Sonstige')
  expect(categoryLabel('Ohne Angabe')).not.toBe('Ohne Angabe')
  expect(categoryLabel('Hagelschaden')).toBe('Hagelschaden')
})

test('month labels follow the language; compact amounts stay German', () => {
  expect(monthLabel('2026-03')).toBe('März 2026')
  setLocale('en')
  expect(monthLabel('2026-03')).toBe('Mar 2026')
  expect(compactAmount(250000000)).toBe('2,5\u00a0Mio.\u00a0€')
})

test('a split of 3 and 1 is 75 % and 25 %; negative parts count as nothing', () => {
  const colour = '#000'
  expect(splitParts([
    { label: 'a', value: 3, text: '', colour },
    { label: 'b', value: 1, text: '', colour },
    { label: 'c', value: -4, text: '', colour },
  ]).map((part) => part.percent)).toEqual(['75 %', '25 %', '0 %'])
  expect(splitParts([{ label: 'a', value: 0, text: '', colour }])[0].percent).toBe('0 %')
})

test('24 months label every second month from the first; the axis shows compact amounts but no grid line at 0', () => {
  const months = Array.from({ length: 24 }, (_, i) => ({
    month: `${2024 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`,
    net: i === 5 ? 95000 : 1000,
  }))
  const wrapper = mount(ColumnChart, { props: { months } })
  const labels = wrapper.findAll('[data-month-label]').map((label) => label.text())
  expect(labels).toHaveLength(12)
  expect(labels.slice(0, 2)).toEqual(['Jan. 2024', 'März 2024'])
  expect(wrapper.findAll('[data-tick]').map((tick) => tick.text().replaceAll('\u00a0', ' '))).toEqual([
    '0 €',
    '250 €',
    '500 €',
    '750 €',
    '1000 €',
  ])
  expect(wrapper.findAll('line')).toHaveLength(5)
  expect(wrapper.findAll('rect')[5].attributes('height')).toBe('171')
})

test('the stacked table shows "–" for a category without revenue and the row sum in bold', async () => {
  const wrapper = mount(StackedBars, {
    props: { categories: ['Hagel', 'Sonstige'], rows: [{ label: 'Eva Start', values: [12000, 0] }] },
  })
  expect(wrapper.findAll('[data-segment]')).toHaveLength(1)
  await wrapper.get('button').trigger('click')
  expect(wrapper.get('button').text()).toBe('Diagramm')
  expect(wrapper.findAll('th').map((th) => th.text())).toEqual(['Kunde', 'Hagel', 'Sonstige', 'Summe'])
  expect(wrapper.findAll('td').map((td) => td.text())).toEqual(['Eva Start', '120,00 €', '–', '120,00 €'])
  expect(wrapper.findAll('td')[3].classes()).toContain('font-semibold')
})

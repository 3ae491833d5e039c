import { describe, expect, test } from 'vitest'
import { mount } from '@vue/test-utils'
import CarDiagram from '../src/views/case/CarDiagram.vue'

describe('car diagram', () => {
  test('both roof outlines carry the active fill; a selected panel the lighter one', () => {
    const wrapper = mount(CarDiagram, { props: { selected: ['dach', 'motorhaube'], active: 'dach' } })
    const roofs = wrapper.findAll('path[data-panel="dach"]')
    expect(roofs.map((r) => [r.attributes('fill-opacity'), r.attributes('aria-pressed')])).toEqual([
      ['0.6', 'true'],
      ['0.6', 'true'],
    ])
    expect(wrapper.find('path[data-panel="motorhaube"]').attributes('fill-opacity')).toBe('0.45')
    expect(wrapper.find('path[data-panel="heckklappe"]').attributes('fill-opacity')).toBe('0')
    expect(wrapper.find('[data-caption]').text()).toBe('Dach')
  })

  test('click, Enter and Space choose a panel; hovering names it under the sketch', async () => {
    const wrapper = mount(CarDiagram, { props: { selected: [], active: null } })
    expect(wrapper.find('[data-caption]').text()).toBe('Bauteil anklicken, um es in die Kalkulation aufzunehmen')
    const bonnet = wrapper.find('path[data-panel="motorhaube"]')
    await bonnet.trigger('pointerenter')
    expect(wrapper.find('[data-caption]').text()).toBe('Motorhaube')
    expect(bonnet.attributes('fill-opacity')).toBe('0.2')
    await bonnet.trigger('click')
    await bonnet.trigger('keydown', { key: 'Enter' })
    await bonnet.trigger('keydown', { key: ' ' })
    await bonnet.trigger('keydown', { key: 'a' })
    expect(wrapper.emitted('select')).toEqual([['motorhaube'], ['motorhaube'], ['motorhaube']])
  })

  test('a missing drawing shows the red note; outlines and chips still choose panels', async () => {
    const wrapper = mount(CarDiagram, { props: { selected: [], active: null } })
    await wrapper.find('image').trigger('error')
    expect(wrapper.text()).toContain('Fahrzeugzeichnung nicht gefunden (public/car/car_base.svg).')
    await wrapper.find('path[data-panel="tuer_vl"]').trigger('click')
    const chips = wrapper.findAll('button')
    expect(chips).toHaveLength(9)
    await chips.find((chip) => chip.text() === 'Stoßfänger hinten')!.trigger('click')
    expect(wrapper.emitted('select')).toEqual([['tuer_vl'], ['stossfaenger_hinten']])
  })
})

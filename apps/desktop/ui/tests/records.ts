// Records as the backend sends them, and mounting a view with a router, for the view tests.

import { flushPromises, mount } from '@vue/test-utils'
import type { Component } from 'vue'
import { expect, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import type { Customer, JobRow, Vehicle } from '../src/api/records'
import { makeRouter, routes } from '../src/router'
import type { CalculationData, CalculationTotals } from '../src/views/case/calculation'

const meta = {
  version: 1,
  created_at: '2025-01-10T08:15:00.000Z',
  updated_at: '2025-01-10T08:15:00.000Z',
  created_by: 'actor-1',
  updated_by: 'actor-1',
  archived_at: null,
}

export function customer(over: Partial<Customer> = {}): Customer {
  return {
    id: 'c-1',
    organization_id: 'o-1',
    kind: 'individual',
    company_name: null,
    first_name: 'Anna',
    last_name: 'Berger',
    street: 'Hauptstraße 1',
    postal_code: '80331',
    city: 'München',
    country_code: 'DE',
    email: 'anna@example.org',
    phone: '089 123',
    vat_id: null,
    notes: null,
    ...meta,
    ...over,
  }
}

export function vehicle(over: Partial<Vehicle> = {}): Vehicle {
  return {
    id: 'v-1',
    organization_id: 'o-1',
    customer_id: 'c-1',
    make: 'VW',
    model: 'Golf',
    variant: null,
    registration_number: 'M-AB 123',
    vin: null,
    first_registration: '2019-03-01',
    color: null,
    mileage_km: null,
    notes: null,
    ...meta,
    ...over,
  }
}

export function jobRow(over: Partial<JobRow> = {}): JobRow {
  return {
    id: 'j-1',
    organization_id: 'o-1',
    job_number: 'A-0001',
    status: 'anfrage',
    completed_at: null,
    customer_id: 'c-1',
    vehicle_id: null,
    damage_description: null,
    internal_notes: null,
    scheduled_start: null,
    assigned_actor_id: null,
    assigned_employee_id: null,
    damage_type: null,
    insurance_company: null,
    insurance_policy_number: null,
    claim_number: null,
    deductible: null,
    custom_reference: null,
    repair_start: null,
    repair_end: null,
    repair_location: null,
    ...meta,
    customer_name: 'Anna Berger',
    vehicle_label: null,
    employee_name: null,
    allowed_transitions: [],
    ...over,
  }
}

/** Native dialogs as far as the view tests need them. */
export function installDialogs(): void {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '')
  }
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute('open')
  }
}

/** Mounts a view at a route path with the application's router and waits for its first loads. */
export async function mountView(view: Component, path: string, props: Record<string, unknown> = {}) {
  installDialogs()
  const router = makeRouter(createMemoryHistory())
  await router.push(path)
  const wrapper = mount(view, { props, global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

/** Waits until the router has arrived at `fullPath` (views load lazily on first use). */
export async function arrivedAt(router: Router, fullPath: string): Promise<void> {
  await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(fullPath))
}

/**
 * Loads every lazily loaded view once, so that a navigation inside a test does not wait for a
 * first transformation of the target view (call it from `beforeAll` with a generous timeout).
 */
export async function preloadViews(): Promise<void> {
  for (const route of routes) {
    const load = route.component
    if (typeof load === 'function') await (load as () => Promise<unknown>)()
  }
}

/** A calculation without entries, in the backend's key order. */
export function calculation(over: Partial<CalculationData> = {}): CalculationData {
  return {
    labour_unit: 'hours',
    hourly_rate: 9500,
    aluminium_surcharge_percent: '0',
    adhesive_surcharge_percent: '0',
    consumables_percent: '0',
    apply_consumables: false,
    panels: [],
    items: [],
    incidentals: {
      cavity_labour_enabled: false,
      cavity_labour_hours: '0',
      cavity_material: 0,
      adhesive_material: 0,
      rental_days: '0',
      itemize_on_documents: false,
    },
    ...over,
  }
}

export function totals(net = 0): CalculationTotals {
  return {
    panel_lines: [],
    item_totals: [],
    dent_removal: net,
    labour: 0,
    paint: 0,
    parts: 0,
    consumables: 0,
    cavity_labour: 0,
    paint_material: 0,
    rental_car: 0,
    extras: 0,
    net_total: net,
  }
}

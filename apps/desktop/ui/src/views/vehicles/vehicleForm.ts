// The vehicle page's form: what is sent for a vehicle, which of its jobs opens first, and the
// names a vehicle is shown with.

import type { Job, Vehicle } from '../../api/records'
import { emptyToNull } from '../../format'

export interface VehicleForm {
  customer_id: string
  make: string
  model: string
  variant: string
  registration_number: string
  vin: string
  first_registration: string
  color: string
  mileage: string
  notes: string
}

export interface VehicleData {
  customer_id: string | null
  make: string
  model: string | null
  variant: string | null
  registration_number: string | null
  vin: string | null
  first_registration: string | null
  color: string | null
  mileage_km: number | null
  notes: string | null
}

export function emptyVehicleForm(customerId = ''): VehicleForm {
  return {
    customer_id: customerId,
    make: '',
    model: '',
    variant: '',
    registration_number: '',
    vin: '',
    first_registration: '',
    color: '',
    mileage: '',
    notes: '',
  }
}

export function vehicleFormOf(vehicle: Vehicle): VehicleForm {
  return {
    customer_id: vehicle.customer_id ?? '',
    make: vehicle.make ?? '',
    model: vehicle.model ?? '',
    variant: vehicle.variant ?? '',
    registration_number: vehicle.registration_number ?? '',
    vin: vehicle.vin ?? '',
    first_registration: vehicle.first_registration ?? '',
    color: vehicle.color ?? '',
    mileage: vehicle.mileage_km === null || vehicle.mileage_km === undefined ? '' : String(vehicle.mileage_km),
    notes: vehicle.notes ?? '',
  }
}

/**
 * The mileage typed: nothing for a blank text, else the whole number it reads as once the
 * thousands points are dropped; undefined when that is no whole number of at least 0.
 */
export function parseMileage(text: string): number | null | undefined {
  if (text.trim() === '') return null
  const digits = text.trim().replaceAll('.', '')
  if (!/^\d+$/.test(digits)) return undefined
  const value = Number(digits)
  return Number.isSafeInteger(value) ? value : undefined
}

/** The data sent, or undefined when the mileage cannot be read. */
export function vehicleData(form: VehicleForm): VehicleData | undefined {
  const mileage = parseMileage(form.mileage)
  if (mileage === undefined) return undefined
  return {
    customer_id: form.customer_id || null,
    make: form.make,
    model: emptyToNull(form.model),
    variant: emptyToNull(form.variant),
    registration_number: emptyToNull(form.registration_number),
    vin: emptyToNull(form.vin),
    first_registration: form.first_registration || null,
    color: emptyToNull(form.color),
    mileage_km: mileage,
    notes: emptyToNull(form.notes),
  }
}

/**
 * The job to show: the selected one while the vehicle has it, else the first one still open
 * (neither paid nor cancelled), else the first one, else none.
 */
export function chooseJob(jobs: readonly Job[], selected: string | null): string | null {
  if (selected && jobs.some((job) => job.id === selected)) return selected
  const open = jobs.find((job) => job.status !== 'bezahlt' && job.status !== 'storniert')
  return (open ?? jobs[0])?.id ?? null
}

/** Make, model and variant, joined by blanks. */
export function vehicleName(vehicle: Pick<Vehicle, 'make' | 'model' | 'variant'>): string {
  return [vehicle.make, vehicle.model, vehicle.variant].filter((part) => part).join(' ')
}

/** Make, model and registration number, joined by " · ". */
export function vehicleTitle(vehicle: Pick<Vehicle, 'make' | 'model' | 'registration_number'>): string {
  return [vehicle.make, vehicle.model, vehicle.registration_number].filter((part) => part).join(' · ')
}

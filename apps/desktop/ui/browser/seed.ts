// Many records at once, made through the backend's own commands, for the tests and the
// measurements of long lists. The records are varied the way a workshop's are (private and
// business customers, postal codes shared by a dozen customers, vehicles with and without
// owner), and the same index always gives the same record.

import { randomUUID } from 'node:crypto'
import { individual, type Backend } from './harness'

const FIRST = ['Anna', 'Ben', 'Clara', 'David', 'Elif', 'Felix', 'Greta', 'Hannes', 'Ida', 'Jonas']
const LAST = ['Berger', 'Hofmann', 'Keller', 'Lang', 'Meier', 'Neumann', 'Otto', 'Richter', 'Schulz', 'Vogel']
const CITIES = ['Augsburg', 'Bamberg', 'Erlangen', 'Fürth', 'Ingolstadt', 'Landshut', 'München', 'Passau']
const MAKES = [
  ['BMW', '320d'],
  ['Audi', 'A4 Avant'],
  ['VW', 'Golf'],
  ['Mercedes-Benz', 'C 200'],
  ['Škoda', 'Octavia'],
]

/** The postal code of customer `index`: about one customer in 400 shares it. */
function postalCode(index: number): string {
  return String(80000 + (index % 400) * 7)
}

/**
 * A search text that a dozen of 5,000 seeded customers match: the private customers' last
 * names end in their index ("Keller-1234").
 */
export const DOZEN_CUSTOMERS_SEARCH = '-123'

/** The data of customer `index`: every eighth is a business. */
export function customerData(index: number): Record<string, unknown> {
  const city = CITIES[index % CITIES.length]
  const place = { street: `Hauptstraße ${index + 1}`, postal_code: postalCode(index), city }
  if (index % 8 === 0) {
    return {
      ...individual('', ''),
      ...place,
      kind: 'business',
      first_name: null,
      last_name: null,
      company_name: `Autohaus ${LAST[index % LAST.length]} ${index}`,
      email: `service${index}@autohaus.example`,
      phone: `089 ${String(1000000 + index)}`,
    }
  }
  const first = FIRST[Math.floor(index / 10) % FIRST.length]
  const last = `${LAST[index % LAST.length]}-${index}`
  return individual(first, last, {
    ...place,
    email: `${first.toLowerCase()}.${index}@mail.example`,
    phone: `0170 ${String(2000000 + index)}`,
  })
}

/** Runs `make(i)` for i = 0 … count − 1, a few at a time, and answers the results in order. */
export async function many<T>(count: number, make: (index: number) => Promise<T>, parallel = 6): Promise<T[]> {
  const results: T[] = new Array(count)
  let next = 0
  const worker = async (): Promise<void> => {
    while (next < count) {
      const index = next++
      results[index] = await make(index)
    }
  }
  await Promise.all(Array.from({ length: Math.min(parallel, count) }, worker))
  return results
}

export interface Seeded {
  customers: { id: string }[]
  vehicles: { id: string }[]
  jobs: { id: string; job_number: string }[]
}

/** Creates `customers` customers, `vehicles` vehicles (every tenth without owner) and `jobs` jobs. */
export async function seed(
  backend: Backend,
  counts: { customers: number; vehicles?: number; jobs?: number },
): Promise<Seeded> {
  const customers = await many(counts.customers, (i) =>
    backend.call<{ id: string }>('create_customer', { opId: randomUUID(), data: customerData(i) }),
  )
  const vehicles = await many(counts.vehicles ?? 0, (i) => {
    const [make, model] = MAKES[i % MAKES.length]
    return backend.call<{ id: string }>('create_vehicle', {
      opId: randomUUID(),
      data: {
        customer_id: i % 10 === 9 ? null : customers[i % customers.length].id,
        make,
        model,
        registration_number: `M-KS ${1000 + i}`,
        first_registration: `20${String(10 + (i % 15))}-0${1 + (i % 9)}-15`,
      },
    })
  })
  const jobs = await many(counts.jobs ?? 0, (i) => {
    // Two jobs in three are for an owned vehicle, and then for its owner.
    const v = i % Math.max(vehicles.length, 1)
    const withVehicle = vehicles.length > 0 && i % 3 !== 2 && v % 10 !== 9
    return backend.call<{ id: string; job_number: string }>('create_job', {
      opId: randomUUID(),
      data: {
        customer_id: customers[(withVehicle ? v : i) % customers.length].id,
        vehicle_id: withVehicle ? vehicles[v].id : null,
        damage_description: `Hagelschaden an Dach und Motorhaube, ${i % 40} Dellen`,
      },
    })
  })
  return { customers, vehicles, jobs }
}

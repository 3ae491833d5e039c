// Where a job opens: on its vehicle's page with the case tab "info" when it has a vehicle,
// otherwise on its own case page.

import type { RouteLocationRaw } from 'vue-router'

export interface JobLink {
  id: string
  vehicle_id?: string | null
}

export function jobRoute(job: JobLink): RouteLocationRaw {
  if (job.vehicle_id) {
    return { path: `/fahrzeuge/${job.vehicle_id}`, query: { auftrag: job.id, tab: 'info' } }
  }
  return `/auftraege/${job.id}`
}

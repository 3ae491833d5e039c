// Filling an empty work catalogue with the built-in starter catalogue.

import { CommandClient, newOpId } from '../../api/client'
import { useSubmit } from '../../forms'
import type { Versioned, WorkCatalog } from './calculation'

export function useStarterCatalogue(installed: (catalog: WorkCatalog, version: number) => void) {
  const { busy: installing, error, submit } = useSubmit()

  function install(): Promise<boolean> {
    return submit(async () => {
      const answer = await CommandClient.installStarterCatalog<Versioned<WorkCatalog>>(newOpId())
      installed(answer.value, answer.version ?? 0)
    })
  }

  return { installing, error, install }
}

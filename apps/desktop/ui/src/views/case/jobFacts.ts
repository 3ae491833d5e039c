// The job facts form of the case view: the editable fields of the job as the Info tab shows
// them, and the JSON text they were filled with. The case view holds the form, so that facts
// typed on the Info tab survive switching to another tab and the leave guard can ask for them.

import { computed, ref } from 'vue'
import { jobDataOf, type JobData, type JobRow } from '../../api/records'
import { emptyToNull, fromDateTimeInput, toDateTimeInput } from '../../format'
import { useDirty } from '../../forms'

const TEXT_KEYS = [
  'damage_type',
  'custom_reference',
  'damage_description',
  'insurance_company',
  'insurance_policy_number',
  'claim_number',
  'repair_location',
  'internal_notes',
] as const

type TextKey = (typeof TEXT_KEYS)[number]

/** The facts as the form edits them: absent texts as empty texts, the appointment as input text. */
export type JobFactsForm = Omit<JobData, TextKey | 'scheduled_start'> &
  Record<TextKey, string> & { scheduled_start: string }

export function factsFormOf(job: JobRow): JobFactsForm {
  const data = jobDataOf(job)
  const form = { ...data, scheduled_start: toDateTimeInput(data.scheduled_start) } as JobFactsForm
  for (const key of TEXT_KEYS) form[key] = data[key] ?? ''
  return form
}

/** The job data to send for the form: blank texts and empty dates as null. */
export function factsDataOf(form: JobFactsForm): JobData {
  const sent = { ...jobDataOf(form as unknown as JobData) }
  for (const key of TEXT_KEYS) sent[key] = emptyToNull(form[key])
  sent.scheduled_start = fromDateTimeInput(form.scheduled_start)
  sent.repair_start = form.repair_start || null
  sent.repair_end = form.repair_end || null
  return sent
}

export function useJobFacts() {
  const form = ref<JobFactsForm | null>(null)
  const changed = useDirty(() => form.value)
  const dirty = computed(() => form.value !== null && changed.dirty.value)

  /** Fills the form and marks it clean, dropping what was typed. */
  function fill(job: JobRow): void {
    form.value = factsFormOf(job)
    changed.markClean()
  }

  return { form, dirty, fill }
}

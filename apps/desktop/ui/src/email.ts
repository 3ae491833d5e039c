// The message the backend prepares for sending a case document, and the address lists typed
// into the send dialog.

export interface EmailDocument {
  id: string
  file_name: string
  title: string
}

export interface EmailDraft {
  job_id: string | null
  to: string[]
  subject: string
  body: string
  attachment: EmailDocument
  other_documents: EmailDocument[]
}

/** The addresses of a typed text: split at every run of commas, semicolons and white space. */
export function splitAddresses(text: string): string[] {
  return text
    .split(/[,;\s]+/)
    .map((part) => part.trim())
    .filter((part) => part !== '')
}

// The account numbers that the bookkeeping CSV carries, as the form edits and sends them.

export interface AccountMapping {
  revenue_account_by_tax_code: Record<string, string>
  receivables_account: string
  payment_account_by_method: Record<string, string>
}

export function emptyMapping(): AccountMapping {
  return { revenue_account_by_tax_code: {}, receivables_account: '', payment_account_by_method: {} }
}

function withoutBlank(accounts: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(accounts).filter(([, account]) => account.trim() !== ''))
}

/**
 * The mapping to save: every account cleared to blanks is dropped, the others go as typed.
 * Entries of tax codes that are no longer configured stay, so they return unchanged.
 */
export function mappingToSend(form: AccountMapping): AccountMapping {
  return {
    revenue_account_by_tax_code: withoutBlank(form.revenue_account_by_tax_code),
    receivables_account: form.receivables_account,
    payment_account_by_method: withoutBlank(form.payment_account_by_method),
  }
}

// The tabs of the settings page in their order, and which tab a query value selects.

export const SETTINGS_TABS = [
  'firma',
  'allgemein',
  'basispreis',
  'buchhaltung',
  'personal',
  'email',
  'vorlagen',
  'sicherung',
  'info',
] as const

export type SettingsTab = (typeof SETTINGS_TABS)[number]

const ALIASES: Readonly<Record<string, SettingsTab>> = {
  rechnung: 'firma',
  kalkulation: 'basispreis',
  dokumente: 'vorlagen',
}

/** The tab of a query value: its alias, the tab of that key, else the first tab. */
export function settingsTabKey(query: unknown): SettingsTab {
  const value = typeof query === 'string' ? query : ''
  const key = ALIASES[value] ?? value
  return (SETTINGS_TABS as readonly string[]).includes(key) ? (key as SettingsTab) : SETTINGS_TABS[0]
}

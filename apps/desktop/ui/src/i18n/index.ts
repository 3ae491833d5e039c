// The message catalogue and the interface language.
//
// Each language is one module in ./messages exporting an object of sections, each section
// mapping a key to its text. A full key is the section name, a point and the key, split at its
// first point only ("fields.lines.quantity" is the key "lines.quantity" of the section
// "fields"). German is the source language and the fallback for every missing text.

import { ref } from 'vue'

export type Catalogue = { readonly [section: string]: { readonly [key: string]: string } }

export const LOCALES = [
  { code: 'de', name: 'Deutsch' },
  { code: 'en', name: 'English' },
  { code: 'hr', name: 'Hrvatski' },
  { code: 'it', name: 'Italiano' },
] as const

export type Locale = (typeof LOCALES)[number]['code']

const NUMBER_LOCALES: Record<Locale, string> = {
  de: 'de-DE',
  en: 'en-GB',
  hr: 'hr-HR',
  it: 'it-IT',
}

export const LOCALE_STORAGE_KEY = 'kestrulan.locale'

const modules = import.meta.glob<{ default: Catalogue }>('./messages/*.ts', { eager: true })

/** The catalogue of every language that has a messages module, by language code. */
export const catalogues: Partial<Record<Locale, Catalogue>> = {}
for (const [path, module] of Object.entries(modules)) {
  const code = path.slice(path.lastIndexOf('/') + 1, -'.ts'.length)
  if (isLocale(code)) catalogues[code] = module.default
}

export function isLocale(value: unknown): value is Locale {
  return typeof value === 'string' && LOCALES.some((l) => l.code === value)
}

/**
 * The language to start with: the stored choice when it is one of ours, else the browser's
 * language when its first two letters name one of ours, else German.
 */
export function chooseLocale(stored: string | null, browserLanguage: string | undefined): Locale {
  if (isLocale(stored)) return stored
  const browser = (browserLanguage || 'de').slice(0, 2).toLowerCase()
  return isLocale(browser) ? browser : 'de'
}

function readStoredLocale(): string | null {
  try {
    return globalThis.localStorage?.getItem(LOCALE_STORAGE_KEY) ?? null
  } catch {
    return null
  }
}

type MessageHandler = { postMessage(message: unknown): unknown }

/**
 * Tells the window the language's date locale: its web view formats the date and time fields
 * by the language it is given, not by the page's. Settles once the window has taken it, and at
 * once where there is no such window (a browser).
 */
function tellWindow(code: Locale): Promise<void> {
  const handlers = (globalThis as { webkit?: { messageHandlers?: Record<string, MessageHandler> } }).webkit
    ?.messageHandlers
  if (!handlers?.language) return Promise.resolve()
  try {
    return Promise.resolve(handlers.language.postMessage(NUMBER_LOCALES[code])).then(
      () => undefined,
      () => undefined,
    )
  } catch {
    return Promise.resolve()
  }
}

function setDocumentLanguage(code: Locale): Promise<void> {
  if (typeof document !== 'undefined') document.documentElement.lang = code
  return tellWindow(code)
}

/** The current interface language; every text shown through translate follows it. */
export const currentLocale = ref<Locale>(
  chooseLocale(readStoredLocale(), globalThis.navigator?.language),
)

/** Settles once the window knows the starting language; the page is shown after it. */
export const windowLanguageSet: Promise<void> = setDocumentLanguage(currentLocale.value)

/** Makes `code` the interface language and remembers it on this computer. */
export function setLocale(code: Locale): void {
  if (!isLocale(code)) return
  currentLocale.value = code
  void setDocumentLanguage(code)
  try {
    globalThis.localStorage?.setItem(LOCALE_STORAGE_KEY, code)
  } catch {
    // Blocked storage: the choice holds for this page only.
  }
}

/** The number and date locale of the current language. */
export function numberLocale(): string {
  return NUMBER_LOCALES[currentLocale.value]
}

function lookup(catalogue: Catalogue | undefined, section: string, key: string): string | undefined {
  if (!catalogue || !Object.hasOwn(catalogue, section)) return undefined
  const texts = catalogue[section]
  return Object.hasOwn(texts, key) ? texts[key] : undefined
}

export type Values = { readonly [name: string]: unknown }

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g

/** Replaces every `{name}` whose name is among `values` by the value's text form. */
export function fillPlaceholders(text: string, values: Values): string {
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  )
}

/** The names of the placeholders of a text, in order of appearance. */
export function placeholderNames(text: string): string[] {
  return Array.from(text.matchAll(PLACEHOLDER), (m) => m[1])
}

/** One piece of a text split at its placeholders. */
export type TextPart = { kind: 'text'; text: string } | { kind: 'placeholder'; name: string }

/** Splits a text into its literal pieces and its `{name}` placeholders, in order. */
export function splitPlaceholders(text: string): TextPart[] {
  const parts: TextPart[] = []
  let last = 0
  for (const match of text.matchAll(PLACEHOLDER)) {
    const index = match.index ?? 0
    if (index > last) parts.push({ kind: 'text', text: text.slice(last, index) })
    parts.push({ kind: 'placeholder', name: match[1] })
    last = index + match[0].length
  }
  if (last < text.length) parts.push({ kind: 'text', text: text.slice(last) })
  return parts
}

/**
 * The text of a full key in the current language, else in German, else the key itself.
 * With values, every placeholder named among them is filled; the others stay as they are.
 */
export function translate(fullKey: string, values?: Values): string {
  const dot = fullKey.indexOf('.')
  const section = dot < 0 ? fullKey : fullKey.slice(0, dot)
  const key = dot < 0 ? '' : fullKey.slice(dot + 1)
  const text =
    lookup(catalogues[currentLocale.value], section, key) ??
    lookup(catalogues.de, section, key) ??
    fullKey
  return values ? fillPlaceholders(text, values) : text
}

/** Whether the current language or German has a text for the key. */
export function hasText(fullKey: string): boolean {
  return translate(fullKey) !== fullKey
}

export const t = translate

/** A read-only map of labels whose members are exactly `keys`, following the current language. */
export type LabelTable<K extends string> = { readonly [P in K]: string } & {
  readonly [key: string]: string | undefined
}

/**
 * A map whose members are exactly `keys`; reading one gives the text of
 * `<section>.<prefix><key>` at the moment of reading. Enumerating it gives `keys` in order.
 */
export function labelTable<const K extends string>(
  section: string,
  keys: readonly K[],
  prefix = '',
): LabelTable<K> {
  const table = Object.create(null) as Record<string, string>
  for (const key of keys) {
    Object.defineProperty(table, key, {
      enumerable: true,
      get: () => translate(`${section}.${prefix}${key}`),
    })
  }
  return Object.freeze(table) as LabelTable<K>
}

/** The German `labels` section as a plain map, for texts that must stay German. */
export const germanLabels: { readonly [key: string]: string } = catalogues.de?.labels ?? {}

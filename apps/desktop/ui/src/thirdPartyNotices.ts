// The third-party components named in the program's notices file, read from it when the page
// is built (vite.config.ts) so that the page lists exactly what the file names.
//
// The file holds sections, each a heading underlined with dashes of the same length. A
// section's table runs from the underline to the first blank line: one component a line, its
// name and its licence apart by two or more spaces; a name too long for its column has the
// licence alone on the indented line below it. Text after the table is free prose.

export interface ThirdPartyComponent {
  name: string
  licence: string
}

const COLUMNS = /^(\S.*?)\s{2,}(\S.*)$/

function isUnderline(line: string, heading: string): boolean {
  return heading.trim() !== '' && /^-+$/.test(line) && line.length === heading.length
}

/** Every component of every section's table, in the file's order. */
export function parseNotices(text: string): ThirdPartyComponent[] {
  const lines = text.split(/\r?\n/).map((line) => line.trimEnd())
  const components: ThirdPartyComponent[] = []
  for (let i = 1; i < lines.length; i++) {
    if (!isUnderline(lines[i], lines[i - 1])) continue
    let row = i + 1
    while (row < lines.length && lines[row] !== '') {
      const line = lines[row]
      const columns = COLUMNS.exec(line)
      const next = lines[row + 1] ?? ''
      if (columns) {
        components.push({ name: columns[1], licence: columns[2] })
        row += 1
      } else if (/^\s+\S/.test(next)) {
        components.push({ name: line.trim(), licence: next.trim() })
        row += 2
      } else {
        throw new Error(`notices: no licence for "${line.trim()}"`)
      }
    }
    i = row
  }
  return components
}

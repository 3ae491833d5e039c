// Reads a JSON array that arrives in pieces and gives each element as soon as its text is
// complete, so that a long list can be shown while the rest of it still arrives. Each element
// is parsed on its own; the text is scanned once, whatever the size of the pieces.

const QUOTE = 0x22
const BACKSLASH = 0x5c
const COMMA = 0x2c
const OPEN_ARRAY = 0x5b
const CLOSE_ARRAY = 0x5d
const OPEN_OBJECT = 0x7b
const CLOSE_OBJECT = 0x7d

function isWhitespace(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09
}

export class JsonRowReader {
  // The text not yet given out as elements, from the start of the element being read.
  private rest = ''
  // How far `rest` has been scanned; the state below holds at that point.
  private scanned = 0
  // Start of the element being read in `rest`, or -1 between elements.
  private start = -1
  private depth = 0
  private inString = false
  private escaped = false
  // What may come next between elements: the first one or the end, a separator, or a value.
  private next: 'first' | 'separator' | 'value' = 'first'
  private opened = false
  private closed = false

  /** Takes the next piece of text; returns the elements completed by it, in their order. */
  push(piece: string): unknown[] {
    const text = this.rest + piece
    const rows: unknown[] = []
    let { start, depth, inString, escaped, next } = this
    const misplaced = () => new SyntaxError(`JSON rows: unexpected "${text[i]}" at ${i}`)
    let i = this.scanned
    for (; i < text.length; i++) {
      const code = text.charCodeAt(i)
      if (inString) {
        if (escaped) escaped = false
        else if (code === BACKSLASH) escaped = true
        else if (code === QUOTE) inString = false
        continue
      }
      if (isWhitespace(code)) continue
      if (this.closed) throw new SyntaxError('JSON rows: text after the end of the array')
      if (depth === 0) {
        if (code !== OPEN_ARRAY || this.opened) throw new SyntaxError('JSON rows: the answer is not an array')
        this.opened = true
        depth = 1
        continue
      }
      if (depth === 1) {
        if (code === COMMA || code === CLOSE_ARRAY) {
          if (start >= 0) {
            rows.push(JSON.parse(text.slice(start, i)))
            start = -1
            next = 'separator'
          }
          if (code === COMMA ? next !== 'separator' : next === 'value') throw misplaced()
          next = 'value'
          if (code === CLOSE_ARRAY) {
            depth = 0
            this.closed = true
          }
          continue
        }
        if (start < 0) {
          if (next === 'separator') throw misplaced()
          start = i
        }
      }
      if (code === QUOTE) inString = true
      else if (code === OPEN_OBJECT || code === OPEN_ARRAY) depth++
      else if (code === CLOSE_OBJECT || code === CLOSE_ARRAY) {
        depth--
        if (depth === 1) {
          rows.push(JSON.parse(text.slice(start, i + 1)))
          start = -1
          next = 'separator'
        }
      }
    }
    Object.assign(this, { depth, inString, escaped, next })
    if (start >= 0) {
      this.rest = text.slice(start)
      this.scanned = i - start
      this.start = 0
    } else {
      this.rest = ''
      this.scanned = 0
      this.start = -1
    }
    return rows
  }

  /** Checks that the whole array has been read. */
  end(): void {
    if (!this.closed) throw new SyntaxError('JSON rows: the array is not complete')
  }
}

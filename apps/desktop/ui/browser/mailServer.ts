// A real SMTP server on 127.0.0.1 for the e-mail tests: the aiosmtpd script of the C++ mail
// tests with STARTTLS, on a certificate of a certificate authority made for this run only,
// which the backend is told to trust.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'

const SCRIPT = resolve(new URL('.', import.meta.url).pathname, '../../tests/data/mail/smtp_server.py')

export interface MailServer {
  port: number
  /** The file the backend must trust for this server's certificate. */
  caBundle: string
  /** The messages received so far, as the server's parser read them. */
  messages(): { headers: [string, string][]; rcpt_tos: string[]; parts: { filename: string | null }[] }[]
  stop(): void
}

function openssl(folder: string, ...args: string[]): void {
  execFileSync('openssl', args, { cwd: folder, stdio: 'ignore' })
}

export async function startMailServer(): Promise<MailServer> {
  const folder = mkdtempSync(join(tmpdir(), 'kestrulan-mail-'))
  openssl(folder, 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Kestrulan Test CA', '-keyout', 'ca.key', '-out', 'ca.pem')
  writeFileSync(join(folder, 'server.ext'), 'subjectAltName=IP:127.0.0.1\n')
  openssl(folder, 'req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=test', '-keyout', 'server.key', '-out', 'server.csr')
  openssl(folder, 'x509', '-req', '-days', '2', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-extfile', 'server.ext', '-out', 'server.pem')
  const out = join(folder, 'out')
  mkdirSync(out)
  const child: ChildProcess = spawn(
    '/usr/bin/python3',
    [SCRIPT, '--mode', 'starttls', '--cert', join(folder, 'server.pem'), '--key', join(folder, 'server.key'), '--out', out],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  )
  const port = await new Promise<number>((done, fail) => {
    child.once('exit', (code) => fail(new Error(`smtp_server.py ended with ${code}`)))
    createInterface({ input: child.stdout! }).once('line', (line) => {
      const match = /^PORT (\d+)$/.exec(line)
      if (match) done(Number(match[1]))
      else fail(new Error(`unexpected first line: ${line}`))
    })
  })
  const messages = () => {
    let names: string[] = []
    try {
      names = readdirSync(out).filter((name) => /^\d+\.json$/.test(name)).sort()
    } catch {
      return []
    }
    return names.map((name) => JSON.parse(readFileSync(join(out, name), 'utf8')))
  }
  const stop = () => {
    child.stdin?.end()
    child.kill('SIGTERM')
    rmSync(folder, { recursive: true, force: true })
  }
  return { port, caBundle: join(folder, 'ca.pem'), messages, stop }
}

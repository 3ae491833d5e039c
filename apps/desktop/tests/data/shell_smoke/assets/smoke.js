// The smoke test's page: calls commands through the window's transport and
// reports what it saw through log_frontend_error, whose lines the test reads
// from the diagnostic log.

async function invoke(command, args) {
  const response = await fetch(`/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  })
  return {
    status: response.status,
    type: response.headers.get('content-type'),
    body: await response.text(),
  }
}

const report = (text) => invoke('log_frontend_error', { message: `smoke ${text}` })

async function main() {
  // Local storage outlives the process (the page keeps its language there).
  await report(`storage ${window.localStorage.getItem('kestrulan.locale')}`)
  window.localStorage.setItem('kestrulan.locale', 'hr')

  const status = await invoke('app_status', {})
  await report(`app_status ${status.status} ${status.type} ${status.body}`)

  const unknown = await invoke('no_such_command', {})
  await report(`unknown ${unknown.status} ${unknown.body}`)

  const page = await fetch('/index.html')
  await report(`policy ${page.headers.get('content-security-policy')}`)

  const missing = await fetch('/assets/missing.js')
  await report(`missing ${missing.status}`)

  await report(`size ${window.innerWidth}x${window.innerHeight}`)

  // The page's language becomes the view's (its date fields follow it); other text is refused.
  const language = window.webkit.messageHandlers.language
  const taken = await language.postMessage('de-DE')
  await report(`language ${taken} ${navigator.language}`)
  const refused = await language.postMessage('de-DE, *')
  await report(`language ${refused} ${navigator.language}`)
  const field = document.createElement('input')
  field.type = 'date'
  field.value = '2026-12-16'
  field.style.font = '32px sans-serif'

  document.getElementById('app').textContent = `app_status: ${status.body}`
  document.body.append(field)

  // A navigation to another origin is refused: the page stays.
  window.location.href = 'https://example.invalid/elsewhere'
  await new Promise((resolve) => setTimeout(resolve, 1500))
  await report(`after navigation ${window.location.href}`)

  await report('done')
}

main().catch((error) => report(`failed ${error}`))

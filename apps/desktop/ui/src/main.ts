// The page's start: the shared script (runtime, bridge, client, catalogue) is loaded with this
// one and chooses the language; then the root component is created with the router, the error
// hooks are installed and the application is mounted once the window has taken the language
// (its date and time fields follow it).

import { createApp } from 'vue'
import './style.css'
import App from './App.vue'
import { bridge } from './bridge'
import { installErrorHooks } from './errorHooks'
import { windowLanguageSet } from './i18n'
import { makeRouter } from './router'

// Set up the bridge before anything runs, so that events the window delivers find it.
bridge()

const app = createApp(App)
app.use(makeRouter())
installErrorHooks(app)
void windowLanguageSet.then(() => app.mount('#app'))

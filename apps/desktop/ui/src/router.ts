// The route table. Paths are German and live in the hash part of the address, so the page
// file is always index.html; every view is loaded the first time it is shown.

import { createRouter, createWebHashHistory, type RouteRecordRaw, type RouterHistory } from 'vue-router'

const VehicleView = () => import('./views/VehicleView.vue')

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: () => import('./views/DashboardView.vue') },
  { path: '/kunden', component: () => import('./views/CustomersView.vue') },
  { path: '/kunden/:id', component: () => import('./views/CustomerDetailView.vue'), props: true },
  { path: '/kalender', component: () => import('./views/CalendarView.vue') },
  { path: '/fahrzeuge', component: () => import('./views/VehiclesView.vue') },
  { path: '/fahrzeuge/neu', component: VehicleView },
  { path: '/fahrzeuge/:id', component: VehicleView, props: true },
  { path: '/auftraege', component: () => import('./views/JobsView.vue') },
  { path: '/auftraege/:id', component: () => import('./views/CaseView.vue'), props: true },
  { path: '/rechnungen', component: () => import('./views/InvoicesView.vue') },
  {
    path: '/rechnungen/entwurf/:id',
    component: () => import('./views/DraftEditorView.vue'),
    props: true,
  },
  {
    path: '/rechnungen/beleg/:id',
    component: () => import('./views/DocumentView.vue'),
    props: true,
  },
  { path: '/buchhaltung', component: () => import('./views/ExportsView.vue') },
  { path: '/einstellungen', component: () => import('./views/SettingsView.vue') },
  { path: '/:pathMatch(.*)*', redirect: '/' },
]

export function makeRouter(history: RouterHistory = createWebHashHistory()) {
  return createRouter({ history, routes })
}

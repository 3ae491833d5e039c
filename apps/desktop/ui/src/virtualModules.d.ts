// Modules that vite.config.ts makes when the page is built.

declare module 'virtual:third-party-components' {
  import type { ThirdPartyComponent } from './thirdPartyNotices'
  const components: readonly ThirdPartyComponent[]
  export default components
}

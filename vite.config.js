import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { usageEventsAddress } from './src/usageEventsAddress.js';

// The built front end goes to dist/, which the back end compresses into the program.
// Build setting VITE_USAGE_EVENTS_BASE: the base address for anonymous usage events; empty by
// default, and then the page posts nothing anywhere. VITE_PRIVACY_POLICY_URL and
// VITE_TERMS_URL: the two policy pages of the settings view; empty by default, and then
// their labels are plain text.

// Names the usage-events address in the built page (<meta name="veltrane-usage-events">): the
// window admits that address in its content-security policy. A setting that is not a plain
// http(s) address or a path stops the build.
function usageEventsAddressInPage() {
  let address = '';
  return {
    name: 'veltrane-usage-events-address',
    configResolved(config) {
      address = usageEventsAddress(config.env.VITE_USAGE_EVENTS_BASE ?? '');
    },
    transformIndexHtml() {
      return address ? [{ tag: 'meta', attrs: { name: 'veltrane-usage-events', content: address }, injectTo: 'head' }] : [];
    },
  };
}

export default defineConfig({
  plugins: [react(), usageEventsAddressInPage()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset stays a file of our own scheme; nothing is inlined as a data: URL.
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}', 'backend/src/platform/shell/tests/*.test.js'],
  },
});

import { defineConfig } from 'vite';

// The shell embeds the built files and serves them itself, so the build keeps every script in
// a file of its own (the release content security policy allows no inline script).
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
});

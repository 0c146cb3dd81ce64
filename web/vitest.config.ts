import { defineConfig } from 'vitest/config';

// Component tests run in Node with happy-dom; the native side is faked at `window.velk`, the
// page's one seam to it.
export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.ts'],
    restoreMocks: true,
    // Nothing written under node_modules: two builds may run these tests at once.
    cache: false,
  },
});

import { defineConfig } from "vitest/config";

// The native side serves dist/ from memory under a policy that refuses inline scripts, so the build must
// emit only external files: one module script, one style sheet, and the public icon.
export default defineConfig({
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    include: ["src/**/*.test.ts"],
  },
});

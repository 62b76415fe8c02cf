import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Relative asset paths: the shell serves dist/ from its own URI scheme.
export default defineConfig({
  base: "./",
  plugins: [react()],
  // The code-mode cell sandbox is a module worker, an asset of its own. Every
  // script a worker starts from ends in ".mjs" (as pdf.js's worker does): the
  // shell serves those with the workers' own policy, which shuts the network.
  worker: {
    format: "es",
    rollupOptions: {
      output: { entryFileNames: "assets/[name]-[hash].mjs", chunkFileNames: "assets/[name]-[hash].mjs" },
    },
  },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0, chunkSizeWarningLimit: 1500 },
  // The property tests run thousands of cases; on a loaded two-core machine
  // one takes well over Vitest's 5 s default, which is no fault of the code.
  test: { environment: "node", include: ["src/**/*.test.ts", "lint/**/*.test.js"], testTimeout: 60_000 },
});

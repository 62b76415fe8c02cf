// Lint rules of the web interface. Syntax-only rules (no type information),
// so a run over the whole folder takes seconds; the type checker (`npm run
// build`) covers what needs types. Formatting is Prettier's alone.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import importCycles from "./lint/importCycles.js";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "test-artefacts/"] },
  js.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "*.ts", "browser-tests/**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks, local: importCycles },
    languageOptions: { globals: globals.browser },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "local/no-import-cycle": "error",
      // Exported functions are camelCase, components PascalCase; exported
      // constants may also be UPPER_CASE.
      "@typescript-eslint/naming-convention": [
        "error",
        { selector: "function", modifiers: ["exported"], format: ["camelCase", "PascalCase"] },
        { selector: "variable", modifiers: ["exported"], format: ["camelCase", "PascalCase", "UPPER_CASE"] },
      ],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // The shell is called through its typed table alone.
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)framework$",
              importNames: ["invoke"],
              message: "Call the shell through callShell of src/bridge/shellCommands.ts.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["src/bridge/shellCommands.ts"],
    rules: { "no-restricted-imports": "off" },
  },
  {
    // The browser tests and the lint rules run in Node; the browser tests
    // hand functions to the page.
    files: ["browser-tests/**/*.{js,mjs}", "*.js", "lint/**/*.js"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);

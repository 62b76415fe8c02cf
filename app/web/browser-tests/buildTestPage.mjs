// Builds a test-only page once, for the browser tests to copy.
// Usage: node browser-tests/buildTestPage.mjs <editor|document> <folder>
import path from "node:path";
import { buildTestPageInto } from "./testPages.mjs";

const [kind, outDir] = process.argv.slice(2);
if (!kind || !outDir) {
  console.error("usage: node browser-tests/buildTestPage.mjs <editor|document> <folder>");
  process.exit(2);
}
await buildTestPageInto(kind, path.resolve(outDir));

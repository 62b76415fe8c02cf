import type { AuthStatus } from "../bridge/coreMethods";

// Whether the start-up asks for the Anthropic key: unless the provider's own
// flag says it is configured; without that flag the top-level flag decides;
// with neither it asks.
export function keyPromptNeeded(status: AuthStatus | null | undefined): boolean {
  const own = status?.providers?.anthropic?.configured;
  if (typeof own === "boolean") return !own;
  if (typeof status?.configured === "boolean") return !status.configured;
  return true;
}

// The code-mode cell sandbox: a module worker of its own, one per cell.
import { installSandbox, type SandboxScope } from "./sandboxCore";

const scope = self as unknown as SandboxScope & { onmessage: ((event: MessageEvent) => void) | null };
const handle = installSandbox(scope);
scope.onmessage = (event: MessageEvent) => handle(event.data);

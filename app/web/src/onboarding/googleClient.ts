// The Google OAuth client this installation uses. The id and secret are
// settings ("config/set" only; Settings has no field for them), not part of
// the page, and they are never logged or shown. Both are empty unless set.
import type { SendRequest } from "../bridge/requests";

export const GOOGLE_CLIENT_ID_KEY = "onboarding.googleClientId";
export const GOOGLE_CLIENT_SECRET_KEY = "onboarding.googleClientSecret";

export interface GoogleClient {
  clientId: string;
  clientSecret: string;
}

export const NO_GOOGLE_CLIENT: GoogleClient = { clientId: "", clientSecret: "" };

const textValue = (answer: { value?: unknown } | null | undefined) =>
  typeof answer?.value === "string" ? answer.value.trim() : "";

// An unreadable setting counts as empty.
export async function readGoogleClient(request: SendRequest): Promise<GoogleClient> {
  const read = (key: string) => request("config/get", { key }).then(textValue, () => "");
  const [clientId, clientSecret] = await Promise.all([read(GOOGLE_CLIENT_ID_KEY), read(GOOGLE_CLIENT_SECRET_KEY)]);
  return { clientId, clientSecret };
}

// The check before any Drive command; thrown as an Error, so that its text
// reads "Error: ..." where it is shown.
export function checkGoogleClient(client: GoogleClient): void {
  if (!client.clientId) throw new Error("Missing Google OAuth client id in the app build.");
  if (!client.clientSecret) throw new Error("Missing Google OAuth client secret in the app build.");
}

import { useEffect, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { userNameFrom } from "./layout";

// The user's name and the global folder, asked once at start.
export function useUserProfile(): { userName: string; globalRoot: string } {
  const [userName, setUserName] = useState("");
  const [globalRoot, setGlobalRoot] = useState("");
  useEffect(() => {
    let live = true;
    sendRequest("workspace/scopes").then(
      (r) => live && typeof r?.global === "string" && setGlobalRoot(r.global),
      () => {},
    );
    sendRequest("identity/get").then(
      (r) => live && setUserName(userNameFrom(r?.identity)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return { userName, globalRoot };
}

import { useEffect } from "react";
import { emit } from "../bridge/framework";

// Tells the shell "app-painted" two animation frames after the first render.
export function useAppPainted(): void {
  useEffect(() => {
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => void emit("app-painted").catch(() => {}));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, []);
}

import { useEffect, useState } from "react";
import { invokeCommand, isDesktop } from "../../design-system/services/shell.ts";

const POLL_MS = 1500;

// Whether microphone_trusted last answered true. Asked while enabled: at once, on every
// window focus and every 1.5 s. A late answer still counts; a failure changes nothing.
export function useMicrophoneTrusted(enabled: boolean): boolean {
  const [trusted, setTrusted] = useState(false);
  useEffect(() => {
    if (!enabled || !isDesktop) return;
    const ask = () => {
      invokeCommand<boolean>("microphone_trusted").then(
        (answer) => setTrusted(answer === true),
        () => {},
      );
    };
    ask();
    const timer = setInterval(ask, POLL_MS);
    window.addEventListener("focus", ask);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", ask);
    };
  }, [enabled]);
  return trusted;
}

export function requestMicrophone(): void {
  // The probe's answer and any error text are not shown; the flag follows the next check.
  invokeCommand("request_microphone").catch(() => {});
}

import { useEffect, useRef, useState } from "react";
import { useConfigChanged } from "./config.ts";
import { invokeCommand, isDesktop } from "./shell.ts";

// Why the configured hotkey is not registered (the line hotkey_status answers), or null while
// it is: asked when the component mounts, again with every record the core saves and whenever
// round changes (a caller's count of answered saves, or the hotkey it just sent: a save registers
// the hotkey before it writes the file, so a save that fails has registered it too). Only the
// answer to the latest question counts.
export function useHotkeyFailure(round: number | string = 0): string | null {
  const [failure, setFailure] = useState<string | null>(null);
  const [saved, setSaved] = useState(0);
  const asked = useRef(0);
  useConfigChanged(() => setSaved((n) => n + 1));
  useEffect(() => {
    if (!isDesktop) return;
    const question = ++asked.current;
    invokeCommand<string | null>("hotkey_status").then(
      (text) => {
        if (question === asked.current) setFailure(text || null);
      },
      () => {},
    );
    return () => {
      asked.current += 1;
    };
  }, [round, saved]);
  return failure;
}

import { useEffect, useRef, useState } from "react";
import { invokeCommand, isDesktop } from "../../design-system/services/shell.ts";

// Why the configured hotkey is not registered, or null while it is: asked when the view opens
// and again after each answered save, as every save registers the hotkey afresh. Only the
// answer to the latest question counts.
export function useHotkeyFailure(saves: number): string | null {
  const [failure, setFailure] = useState<string | null>(null);
  const asked = useRef(0);
  useEffect(() => {
    if (!isDesktop) return;
    const round = ++asked.current;
    invokeCommand<string | null>("hotkey_status").then(
      (text) => {
        if (round === asked.current) setFailure(text || null);
      },
      () => {},
    );
    return () => {
      asked.current += 1;
    };
  }, [saves]);
  return failure;
}

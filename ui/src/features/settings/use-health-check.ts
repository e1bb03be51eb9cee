import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand, isDesktop } from "../../design-system/services/shell.ts";
import { cutErrorText, errorTextOf } from "./health-text.ts";

export type HealthStatus = "idle" | "checking" | "ok" | "error";

export interface HealthCheck {
  status: HealthStatus;
  error: string;
  run: () => void;
}

// The connection test of the transcription service at endpoint. A new endpoint forgets the
// last result, and the answer of a test started before that is dropped.
export function useHealthCheck(endpoint: string, apiKey: string): HealthCheck {
  const [status, setStatus] = useState<HealthStatus>("idle");
  const [error, setError] = useState("");
  const round = useRef(0);

  useEffect(() => {
    round.current += 1;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new endpoint forgets the last result
    setStatus("idle");
    setError("");
    return () => {
      round.current += 1;
    };
  }, [endpoint]);

  const run = useCallback(() => {
    const mine = ++round.current;
    setStatus("checking");
    setError("");
    const asked: Promise<unknown> = isDesktop ? invokeCommand("health_check_remote", { endpoint, apiKey }) : Promise.reject("");
    asked.then(
      () => {
        if (round.current === mine) setStatus("ok");
      },
      (reason: unknown) => {
        if (round.current !== mine) return;
        setStatus("error");
        setError(cutErrorText(errorTextOf(reason)));
      },
    );
  }, [endpoint, apiKey]);

  return { status, error, run };
}

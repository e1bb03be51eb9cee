import { useRef, useState, type ReactNode } from "react";
import { Icon } from "../../design-system/components/Icon.tsx";
import { Waveform } from "../../design-system/components/Waveform.tsx";
import { DRAG_REGION } from "../../design-system/services/shell.ts";
import { AllSetStep } from "./AllSetStep.tsx";
import { EngineStep } from "./EngineStep.tsx";
import { NameStep } from "./NameStep.tsx";
import { REMOTE_MODEL, trimmedName } from "./name-rules.ts";
import { StepIndicator } from "./StepIndicator.tsx";
import { useMicrophoneTrusted } from "./use-microphone-trusted.ts";

export interface OnboardingProps {
  initialName: string;
  onDone: (name: string, model: string) => Promise<void>;
  windowControls: ReactNode;
  // The held record's hotkey and trigger mode, which the last step names.
  hotkey: string;
  triggerMode: string;
  // Saves a shortcut recorded on the last step.
  onRebind: (hotkey: string) => void;
}

// The first-run flow: the name, the engine and the microphone, then how to dictate.
export function Onboarding({ initialName, onDone, windowControls, hotkey, triggerMode, onRebind }: OnboardingProps) {
  const [step, setStep] = useState(0);
  const [name, setName] = useState(initialName);
  const microphone = useMicrophoneTrusted(step === 1);
  const finishing = useRef(false);

  const finish = () => {
    if (finishing.current) return;
    finishing.current = true;
    // A failed save keeps the step and the name; pressing again retries.
    onDone(trimmedName(name), REMOTE_MODEL)
      .catch(() => {})
      .finally(() => {
        finishing.current = false;
      });
  };

  return (
    <div
      style={{
        position: "relative",
        width: "100%",
        height: "100vh",
        display: "flex",
        flexDirection: "column",
        background: "var(--bg)",
        fontFamily: "var(--font-ui)",
        borderRadius: 12,
        overflow: "hidden",
      }}
    >
      <div {...DRAG_REGION} style={{ height: 44, flexShrink: 0, display: "flex", alignItems: "center", padding: "0 16px" }}>
        {windowControls}
      </div>
      <div style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: "0 28px", display: "flex" }}>
        <div style={{ width: "100%", maxWidth: 440, margin: "auto", padding: "12px 0 40px" }}>
          <div style={{ display: "flex", alignItems: "center", gap: 10, marginBottom: 24 }}>
            <span
              style={{
                width: 30,
                height: 30,
                borderRadius: 9,
                background: "var(--ink)",
                color: "var(--surface)",
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              <Icon.waveDot size={18} />
            </span>
            <span style={{ fontSize: 17, fontWeight: 700, color: "var(--ink)", letterSpacing: "-0.02em" }}>Velto</span>
          </div>
          {step === 0 && <NameStep name={name} onName={setName} onNext={() => setStep(1)} />}
          {step === 1 && <EngineStep name={name} microphone={microphone} onBack={() => setStep(0)} onSkip={finish} onNext={() => setStep(2)} />}
          {step === 2 && (
            <AllSetStep name={name} hotkey={hotkey} triggerMode={triggerMode} onRebind={onRebind} onBack={() => setStep(1)} onFinish={finish} />
          )}
          <StepIndicator step={step} />
        </div>
      </div>
      <div style={{ position: "absolute", left: 0, right: 0, bottom: 22, display: "flex", justifyContent: "center", pointerEvents: "none" }}>
        <Waveform active={false} bars={28} height={14} width={2.5} gap={3} color="var(--line)" />
      </div>
    </div>
  );
}

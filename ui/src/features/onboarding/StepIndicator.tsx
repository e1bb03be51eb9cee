export function StepIndicator({ step }: { step: number }) {
  return (
    <div data-steps style={{ display: "flex", justifyContent: "center", gap: 7, marginTop: 34 }}>
      {[0, 1, 2].map((i) => (
        <span
          key={i}
          data-current={i === step ? "" : undefined}
          style={{
            height: 7,
            width: i === step ? 18 : 7,
            borderRadius: 999,
            background: i === step ? "var(--accent)" : "var(--line)",
            transition: "width 0.2s, background 0.2s",
          }}
        />
      ))}
    </div>
  );
}

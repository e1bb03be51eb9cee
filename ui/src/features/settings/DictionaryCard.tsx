import { useEffect, useRef, useState } from "react";
import { whenQuitting, type Unsubscribe } from "../../design-system/services/shell.ts";
import { FIELD_SURFACE } from "../../design-system/styles/surfaces.ts";
import type { CardProps } from "./card-props.ts";
import { SettingsCard } from "./SettingsCard.tsx";

export function DictionaryCard({ held, save }: CardProps) {
  // The area keeps its own text while typing; leaving it saves the whole text. Text typed and
  // not yet left is saved the same way when the view goes away or the program quits.
  const [text, setText] = useState(held.customDict);
  const unsaved = useRef<string | null>(null);
  const latestSave = useRef(save);
  useEffect(() => {
    latestSave.current = save;
  });
  useEffect(() => {
    const flush = () => {
      const typed = unsaved.current;
      if (typed === null) return;
      unsaved.current = null;
      return latestSave.current({ customDict: typed });
    };
    let gone = false;
    let stop: Unsubscribe | null = null;
    whenQuitting(flush).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
      void flush();
    };
  }, []);
  return (
    <SettingsCard title="Dictionary" icon="chip">
      <p style={{ margin: "0 0 8px", fontSize: 12.5, color: "var(--ink-faint)", lineHeight: 1.5 }}>
        คำเฉพาะของคุณ — <b>คำที่ได้ยินผิด =&gt; คำที่ถูก</b> บรรทัดละคู่. ใช้กับข้อความที่ถอดได้ทันที (เก็บในเครื่องนี้).
      </p>
      <textarea
        aria-label="Dictionary"
        value={text}
        spellCheck={false}
        placeholder={"ฟินิช => finish\nชื่อลูกค้าที่มักผิด => ชื่อที่ถูก"}
        onChange={(e) => {
          setText(e.target.value);
          unsaved.current = e.target.value;
        }}
        onBlur={(e) => {
          unsaved.current = null;
          void save({ customDict: e.currentTarget.value });
        }}
        style={{
          display: "block",
          width: "100%",
          minHeight: 96,
          resize: "vertical",
          padding: "10px 12px",
          ...FIELD_SURFACE,
          color: "var(--ink)",
          fontFamily: "var(--font-ui)",
          fontSize: 13.5,
        }}
      />
    </SettingsCard>
  );
}

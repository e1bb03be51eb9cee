import { useState } from "react";
import { FIELD_SURFACE } from "../../design-system/styles/surfaces.ts";
import type { CardProps } from "./card-props.ts";
import { SettingsCard } from "./SettingsCard.tsx";

export function DictionaryCard({ held, save }: CardProps) {
  // The area keeps its own text while typing; leaving it saves the whole text.
  const [text, setText] = useState(held.customDict);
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
        onChange={(e) => setText(e.target.value)}
        onBlur={(e) => save({ customDict: e.currentTarget.value })}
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

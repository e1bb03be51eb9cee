import "../design-system/styles/stylesheet.ts";
import { createRoot } from "react-dom/client";
import { Waveform } from "../design-system/components/Waveform.tsx";
createRoot(document.getElementById("root") as HTMLElement).render(<Waveform />);

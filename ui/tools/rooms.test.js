import { resolve } from "node:path";
import { RuleTester } from "eslint";
import { describe, it } from "vitest";
import rooms from "./rooms.js";

RuleTester.describe = describe;
RuleTester.it = it;

const src = (path) => resolve(import.meta.dirname, "../src", path);
const ok = (path, code) => ({ filename: src(path), code });
const refused = (path, code, why) => ({ filename: src(path), code, errors: [{ message: why }] });

new RuleTester({ languageOptions: { ecmaVersion: "latest", sourceType: "module" } }).run("rooms", rooms, {
  valid: [
    ok("features/home/HomeView.tsx", 'import { Icon } from "../../design-system/components/Icon.tsx";'),
    ok("features/home/HomeView.tsx", 'import { EmptyState } from "./EmptyState.tsx"; import React from "react";'),
    ok("pages/dashboard.tsx", 'import { HomeView } from "../features/home/HomeView.tsx";'),
    ok("design-system/services/config.ts", 'import { isDesktop } from "./shell.ts";'),
    ok("design-system/services/shell.ts", 'const core = () => import("../../lib/shell/core.ts");'),
    ok("lib/shell/window.ts", 'import { shellCall } from "./core.ts";'),
  ],
  invalid: [
    refused(
      "features/home/HomeView.tsx",
      'import { keys } from "../settings/keys.ts";',
      "a feature never imports another (features/home imports features/settings)",
    ),
    refused(
      "features/overlay/pace.ts",
      'export { Row } from "../home/search.ts";',
      "a feature never imports another (features/overlay imports features/home)",
    ),
    refused(
      "design-system/components/buttons.tsx",
      'import { View } from "../../features/frame/Sidebar.tsx";',
      "the design system never imports a feature",
    ),
    refused("features/frame/MainApp.tsx", 'import "../../pages/dashboard.tsx";', "nothing imports a page"),
    refused(
      "features/frame/WindowControls.tsx",
      'const w = import("../../lib/shell/window.ts");',
      "only the gateway to the core, design-system/services/shell.ts, imports lib/shell",
    ),
    refused(
      "design-system/services/config.ts",
      'export * from "../../lib/shell/core.ts";',
      "only the gateway to the core, design-system/services/shell.ts, imports lib/shell",
    ),
    refused("lib/shell/core.ts", 'import { isDesktop } from "../../design-system/services/shell.ts";', "lib/shell imports nothing outside itself"),
  ],
});

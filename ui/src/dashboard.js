// The main window's page: for now the product name and, inside the shell, the running version.
import { isDesktop } from "./is-desktop.js";

const root = document.getElementById("root");
const name = document.createElement("h1");
name.textContent = "Velto";
const version = document.createElement("p");
root.append(name, version);

document.body.style.cssText =
  "margin:0;height:100vh;display:flex;align-items:center;justify-content:center;" +
  "font-family:system-ui,sans-serif;background:#f6f4f1;color:#2b2723";
root.style.textAlign = "center";

if (isDesktop) {
  import("./shell/app.js")
    .then(({ getVersion }) => getVersion())
    .then((v) => { version.textContent = "v" + v; })
    .catch(() => {});
}

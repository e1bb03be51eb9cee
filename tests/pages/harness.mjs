// Serves the built pages on loopback under the shell's content policy and drives Chromium.
import { createReadStream, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { after, before } from "node:test";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";

const here = import.meta.dirname;
const require = createRequire(resolve(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");

export const DIST = process.env.VELTO_UI_DIST;
export const SHOTS = process.env.VELTO_SHOTS ?? resolve(DIST ?? ".", "../pages-screenshots");
if (!DIST) throw new Error("VELTO_UI_DIST names the built pages");
// The build's version, which the fake shell reports as its own.
export const VERSION = process.env.VELTO_VERSION;
if (!VERSION) throw new Error("VELTO_VERSION names the build's version");

// The policy the shell sends: everything from the program itself, nothing inline.
export const POLICY =
  "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; " +
  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
export const SHELL_MODULE = /^\/assets\/(core|event|window|app|updater|process)-[\w-]{8}\.js$/;

export async function startServer() {
  const requested = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    // Chromium asks for a favicon on its own; the pages name none.
    if (path === "/favicon.ico") {
      res.writeHead(204).end();
      return;
    }
    requested.push(path);
    const file = normalize(join(DIST, path));
    let ok = file.startsWith(normalize(DIST + "/"));
    try {
      ok = ok && statSync(file).isFile();
    } catch {
      ok = false;
    }
    if (!ok) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": POLICY,
    });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, requested, close: () => new Promise((r) => server.close(r)) };
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "velto-pages-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VELTO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Generous limits: the tests share two cores with every other build and test.
  context.setDefaultTimeout(120_000);
  mkdirSync(SHOTS, { recursive: true });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new page that records content-policy violations and page errors.
// Starts the page server and the browser before a file's tests and stops both after them; the
// returned object holds them while the tests run.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.server = await startServer();
    env.browser = await startBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

export async function openPage(context, { width, height, bridge, clock } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width: width ?? 1080, height: height ?? 760 });
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  // A frozen clock: timers move only when the test runs them.
  if (clock) {
    await page.clock.install({ time: clock - 1000 });
    await page.clock.pauseAt(clock);
  }
  if (bridge) {
    await page.addInitScript((setup) => {
      window.__FAKE_SETUP__ = setup;
    }, { version: VERSION, ...bridge });
    await page.addInitScript({ path: resolve(here, "fake-bridge.js") });
  }
  return { page, problems };
}

// Every face the page uses loaded first, so the picture shows the page's own fonts.
export async function settleFonts(page) {
  await page.evaluate(async () => {
    const stacks = ["--font-ui", "--font-mono"].map((v) => getComputedStyle(document.documentElement).getPropertyValue(v));
    await Promise.all(stacks.flatMap((s) => ["400", "600"].map((w) => document.fonts.load(`${w} 12px ${s}`))));
    await document.fonts.ready;
  });
}

export async function shot(page, name, options = {}) {
  await settleFonts(page);
  // Transitions and one-off animations (a fade, a pop) finished; endless ones keep running.
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect.getTiming().iterations === Infinity),
  );
  await page.screenshot({ path: join(SHOTS, `${name}.png`), ...options });
}

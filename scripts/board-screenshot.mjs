#!/usr/bin/env node
// A picture of the visitors' board once it shows the table: headless chromium through
// playwright-core (the board's own test dependency, in board/node_modules once the board
// is built), taken when the page has drawn a clock and no "no connection" line, not after
// a fixed time, which a slow or busy machine would miss.
// Usage: scripts/board-screenshot.mjs URL [FILE] [WIDTHxHEIGHT]   (board.png, 1920x1080)
import { createRequire } from "node:module";
import { accessSync, constants } from "node:fs";
import path from "node:path";

const kPatience = 15000;
const [url, file = "board.png", size = "1920x1080"] = process.argv.slice(2);
const [width, height] = size.split("x").map(Number);
if (!url || !/^https?:\/\//.test(url) || !(width > 0 && height > 0)) {
  console.error("usage: scripts/board-screenshot.mjs URL [FILE] [WIDTHxHEIGHT]");
  process.exit(2);
}

function Chromium() {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      try {
        accessSync(path.join(dir, name), constants.X_OK);
        return path.join(dir, name);
      } catch {
        // not here
      }
    }
  }
  return null;
}

let chromium;
try {
  const require = createRequire(new URL("../board/package.json", import.meta.url));
  ({ chromium } = require("playwright-core"));
} catch {
  console.error("board-screenshot: playwright-core is missing; build the board first (make build)");
  process.exit(1);
}
const executablePath = process.env.GLZP_CHROMIUM || Chromium();
if (!executablePath) {
  console.error("board-screenshot: chromium is missing (scripts/ensure-deps installs it)");
  process.exit(1);
}

const browser = await chromium.launch({ executablePath, headless: true });
let status = 0;
try {
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(url);
  await page.waitForFunction(() => {
    const text = document.getElementById("screen")?.textContent ?? "";
    return /\d\d:\d\d:\d\d/.test(text) && !text.includes("Keine Verbindung");
  }, null, { timeout: kPatience });
  await page.screenshot({ path: file });
  console.log(`board-screenshot: ${file}`);
} catch (error) {
  console.error(`board-screenshot: the board at ${url} did not show the table (is glzpd running?): ` +
    error.message.split("\n")[0]);
  status = 1;
} finally {
  await browser.close();
}
process.exit(status);

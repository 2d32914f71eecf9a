// The interface's size and first paint: the Brotli-compressed size of the
// built files (as the program embeds them), and the time from navigation
// start to the first page body painted in headless Chromium against the test
// host, over several fresh loads.
//
//   node bench/web_bench.mjs <test host program>     (run from web/, after the build)
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { startBrowser, startHost } from '../web/e2e/harness.mjs';

const out = resolve('out');
function files(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}
let raw = 0;
let compressed = 0;
for (const f of files(out)) {
  const bytes = readFileSync(f);
  raw += bytes.length;
  compressed += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}
console.log(`interface files: ${(raw / 1024).toFixed(1)} KiB, Brotli-compressed ${(compressed / 1024).toFixed(1)} KiB`);

const host = await startHost(resolve(process.argv[2]), out);
const browser = await startBrowser();
const times = [];
try {
  for (let i = 0; i < 7; i++) {
    const page = await browser.context.newPage();
    // Notes the first frame in which a page body is on screen.
    await page.addInitScript(() => {
      new MutationObserver((_, obs) => {
        if (!document.querySelector('[data-page]')) return;
        obs.disconnect();
        requestAnimationFrame(() => (window.__firstPagePaint = performance.now()));
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${host.url}/projects`);
    await page.waitForFunction(() => window.__firstPagePaint !== undefined);
    times.push(await page.evaluate(() => window.__firstPagePaint));
    await page.close();
  }
} finally {
  await browser.close();
  host.stop();
}
times.sort((a, b) => a - b);
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`navigation start to first page painted (${times.length} loads): median ${ms(times[times.length >> 1])}, min ${ms(times[0])}, max ${ms(times[times.length - 1])}`);

import { chromium } from '@playwright/test';
import { readFileSync, writeFileSync } from 'node:fs';
import { startHost, CHROMIUM_ARGS } from './e2e/harness.mjs';
const usage = () => Number(readFileSync('/sys/fs/cgroup/cpuacct/ovchrome/cpuacct.usage', 'utf8')) / 1e9;
const host = await startHost('/tmp/m113/orvandel-testhost', '/tmp/m113/out', { logFile: '/tmp/fb-host.log' });
const extra = (process.env.EXTRA ?? '').split(' ').filter(Boolean);
const ctxOpts = JSON.parse(process.env.CTX ?? '{}');
const browser = await chromium.launch({ executablePath: '/tmp/chromewrap.sh', args: [...CHROMIUM_ARGS, ...extra] });
const u0 = usage();
const t0 = Date.now();
for (let i = 0; i < 4; i++) {
  const ctx = await browser.newContext({ viewport: { width: 1200, height: 760 }, ...ctxOpts });
  const page = await ctx.newPage();
  await page.goto(host.url + '/projects');
  await page.getByText('No Unity projects yet').waitFor();
  await page.getByRole('button', { name: /Add Existing|Add/ }).first().hover().catch(() => {});
  await new Promise((r) => setTimeout(r, 4000));
  await ctx.close();
}
const u1 = usage();
console.log(`${(process.env.EXTRA ?? 'base').padEnd(50)} ${process.env.CTX ?? ''} chrome=${(u1 - u0).toFixed(2)} s wall=${((Date.now() - t0) / 1000).toFixed(1)}`);
await browser.close(); host.stop();

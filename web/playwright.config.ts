// The browser tests: the built interface in Debian's Chromium against the test
// host, which runs the real command layer (see e2e/fixtures.mjs).
//
//   E2E_HOST=<test host program> E2E_SHOTS=<screenshot folder> npx playwright test
//
// E2E_ONLY=<regular expression> runs only the tests whose titles match, as
// --grep does; E2E_WORKERS sets the number of workers; E2E_TRACE_SNAPSHOTS=1
// keeps the page's DOM at every step in the trace of a failed test.
import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { defineConfig } from '@playwright/test';
import { CHROMIUM_ARGS, TEST_CHROMIUM } from './e2e/harness.mjs';

const shots = resolve(process.env.E2E_SHOTS ?? resolve(import.meta.dirname, '../build/test/web-screenshots'));
process.env.E2E_SHOTS = shots;
process.env.E2E_HOST = resolve(process.env.E2E_HOST ?? resolve(import.meta.dirname, '../build/test/orvandel-testhost'));

// Each worker runs a test host and a browser of its own. A test spends most of
// its time waiting (for the page's timers, toasts and polls, and the host's
// work), about a quarter of it on a processor: one worker per processor this
// process may use (taskset counts) keeps them busy without crowding them.
const workers = Number(process.env.E2E_WORKERS) || Math.max(1, availableParallelism());

export default defineConfig({
  testDir: 'e2e',
  testMatch: '*.spec.mjs',
  outputDir: resolve(shots, 'results'),
  fullyParallel: true,
  workers,
  // A test that fails now and then has found a race: it is mended, never retried into green.
  retries: 0,
  forbidOnly: true,
  timeout: 180_000,
  expect: { timeout: 30_000 },
  grep: process.env.E2E_ONLY ? new RegExp(process.env.E2E_ONLY) : undefined,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    viewport: { width: 1200, height: 760 },
    actionTimeout: 30_000,
    navigationTimeout: 30_000,
    // A failed test keeps its trace: every action and assertion with its timing, the console, the
    // network and the sources. The page's DOM before and after each step is recorded only with
    // E2E_TRACE_SNAPSHOTS=1 (taking it made every test a third slower), the screencast never (it
    // made the whole run a quarter slower).
    trace: { mode: 'retain-on-failure', snapshots: Boolean(process.env.E2E_TRACE_SNAPSHOTS), screenshots: false, sources: true },
    // Every test takes the screenshots a person looks at itself; a failed one also keeps its last page.
    screenshot: 'only-on-failure',
    launchOptions: {
      executablePath: TEST_CHROMIUM,
      args: CHROMIUM_ARGS,
    },
  },
});

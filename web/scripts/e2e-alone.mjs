// Runs every browser test alone: one Playwright run per test (one worker,
// selected by its file and line), a few runs side by side. A test that passes
// only beside others leans on the pace the others give the machine; this
// finds it. Prints each failure and ends non-zero when any failed.
//
//   node scripts/e2e-alone.mjs [--jobs N] [--repeat N] [filter]
//
// `filter` keeps the tests whose file or title contains it. E2E_HOST and the
// other variables of the browser tests are passed on.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [, value] = args.splice(i, 2);
  return Number(value);
};
const jobs = option('--jobs', Math.max(1, Math.floor(availableParallelism() / 2)));
const repeat = option('--repeat', 1);
const filter = args[0] ?? '';

/** Every test as `file:line` with its title, from Playwright's own list. */
function listTests() {
  const out = execFileSync('npx', ['playwright', 'test', '--list', '--reporter=json'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const tests = [];
  const walk = (suite) => {
    for (const spec of suite.specs ?? []) tests.push({ file: spec.file, where: `${spec.file}:${spec.line}`, title: spec.title });
    for (const child of suite.suites ?? []) walk(child);
  };
  for (const suite of JSON.parse(out).suites) walk(suite);
  return tests.filter((t) => t.where.includes(filter) || t.title.includes(filter));
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function runAlone(test) {
  // Each run has an output folder of its own: Playwright empties its output folder as it starts.
  const output = mkdtempSync(join(tmpdir(), 'e2e-alone-'));
  return new Promise((resolve) => {
    const argv = [
      'playwright',
      'test',
      `e2e/${test.file}`,
      '--grep',
      escape(test.title),
      '--workers=1',
      `--repeat-each=${repeat}`,
      '--reporter=line',
      `--output=${output}`,
    ];
    const child = spawn('npx', argv, { env: { ...process.env, E2E_WORKERS: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    child.stdout.on('data', (d) => (log += d));
    child.stderr.on('data', (d) => (log += d));
    child.on('exit', (code) => {
      if (code === 0) rmSync(output, { recursive: true, force: true });
      else log += `\n(results in ${output})`;
      resolve({ ...test, ok: code === 0 && !/No tests found/.test(log), log });
    });
  });
}

const tests = listTests();
console.log(`${tests.length} tests, each alone (${repeat} run${repeat > 1 ? 's' : ''}), ${jobs} at a time`);
const failed = [];
let next = 0;
let done = 0;
await Promise.all(
  Array.from({ length: Math.min(jobs, tests.length) }, async () => {
    while (next < tests.length) {
      const r = await runAlone(tests[next++]);
      done++;
      console.log(`${r.ok ? 'ok  ' : 'FAIL'} ${done}/${tests.length} ${r.where} ${r.title}`);
      if (!r.ok) failed.push(r);
    }
  }),
);
for (const r of failed) console.log(`\n==== ${r.where} ${r.title}\n${r.log.slice(-6000)}`);
console.log(`\n${tests.length - failed.length} of ${tests.length} passed alone`);
process.exit(failed.length ? 1 : 0);

// The browser the tests start: its one --disable-features keeps every feature Playwright itself
// turns off, since Chromium reads only the last of them and ours comes after Playwright's.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { describe, expect, it } from 'vitest';
import { CHROMIUM_ARGS, DISABLED_FEATURES } from './harness.mjs';

describe('test browser switches', () => {
  it('turns off what Playwright turns off, in a single --disable-features', () => {
    const core = dirname(createRequire(import.meta.url).resolve('playwright-core/package.json'));
    const bundle = readFileSync(join(core, 'lib', 'coreBundle.js'), 'utf8');
    const list = /disabledFeatures = \[([^\]]*)\]/.exec(bundle);
    expect(list, 'the default list of Playwright moved: find it again').not.toBeNull();
    const playwrights = [...list[1].matchAll(/^\s*"([A-Za-z0-9]+)"/gm)].map((m) => m[1]);
    expect(playwrights.length).toBeGreaterThan(5);
    expect(DISABLED_FEATURES).toEqual(expect.arrayContaining(playwrights));
    expect(CHROMIUM_ARGS.filter((a) => a.startsWith('--disable-features='))).toEqual([`--disable-features=${DISABLED_FEATURES.join(',')}`]);
  });
});

// The lint rules of the browser tests: a read of the page asserted once, a
// fixed wait, a forced click, an unawaited assertion and node:assert are
// refused, and the waiting forms pass.
import { readFile } from 'node:fs/promises';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const eslint = new ESLint({ cwd: new URL('..', import.meta.url).pathname });

async function rulesBroken(body) {
  const text = `import { expect, test } from './fixtures.mjs';\ntest('probe', async ({ page }) => {\n${body}\n});\n`;
  const [result] = await eslint.lintText(text, { filePath: 'e2e/probe.spec.mjs' });
  return result.messages.map((m) => m.ruleId ?? m.message);
}

describe('browser test lint', () => {
  it.each([
    ['an immediate count()', `expect(await page.locator('a').count()).toBe(0);`, 'playwright/prefer-to-have-count'],
    ['an immediate isVisible()', `expect(await page.locator('a').isVisible()).toBe(true);`, 'playwright/prefer-web-first-assertions'],
    ['an immediate getAttribute()', `expect(await page.locator('a').getAttribute('x')).toBe('y');`, 'playwright/prefer-web-first-assertions'],
    ['an immediate innerText()', `expect(await page.locator('a').innerText()).toBe('y');`, 'playwright/prefer-web-first-assertions'],
    ['a fixed wait', `await page.waitForTimeout(100);`, 'playwright/no-wait-for-timeout'],
    ['a forced click', `await page.locator('a').click({ force: true });`, 'playwright/no-force-option'],
    ['an assertion not awaited', `expect(page.locator('a')).toHaveCount(0);`, 'playwright/missing-playwright-await'],
  ])('refuses %s', async (_, body, rule) => {
    expect(await rulesBroken(body)).toContain(rule);
  });

  it('refuses node:assert, which reads a value once', async () => {
    const [result] = await eslint.lintText(`import assert from 'node:assert/strict';\nassert.equal(1, 1);\n`, { filePath: 'e2e/probe.spec.mjs' });
    expect(result.messages.map((m) => m.ruleId)).toContain('no-restricted-imports');
  });

  it('passes the waiting forms', async () => {
    const body = [
      `await expect(page.locator('a')).toHaveCount(0);`,
      `await expect(page.locator('a')).toHaveAttribute('x', 'y');`,
      `await expect.poll(() => page.evaluate(() => 1)).toBe(1);`,
      `await page.locator('a').waitFor();`,
    ].join('\n');
    expect(await rulesBroken(body)).toEqual([]);
  });
});

describe('interface lint', () => {
  it('refuses an import that closes a circle (a page reaching the route tree)', async () => {
    const path = 'src/pages/projects/actions.tsx';
    const text = (await readFile(new URL(`../${path}`, import.meta.url), 'utf8')).replace("from '../../navigation'", "from '../../router'");
    const [result] = await eslint.lintText(text, { filePath: path });
    expect(result.messages.map((m) => m.ruleId)).toContain('import-x/no-cycle');
  });
});

// Browser tests of the Licences page: the fixed cards, then the generated list
// (the file the build wrote beside the test host), the component buttons
// handing their addresses to the opener, and the failed or late list.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { HOST_PATH, expect, newTestPage, recordToasts, shot, test, toastsShown } from './fixtures.mjs';

const FAILED = "Couldn't load the dependency license list.";
const LOADING = 'Loading dependency licenses…';
const opened = async (host) => (await host.ops()).filter((op) => op.startsWith('open:')).map((op) => op.slice('open:'.length));

async function answerLicenses(host, body) {
  const res = await host.fetch('/__test/licenses', { method: 'POST', body });
  expect(res.status).toBe(204);
}

test('the licences page: the intro, the two fixed cards, the entries in file order, a component opening its page', async ({ context, hosts }) => {
  const list = JSON.parse(readFileSync(join(dirname(HOST_PATH), 'licenses.json'), 'utf8'));
  const host = await hosts.start();
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + '/settings/licenses');
  const headings = page.locator('[data-license-card] h3');
  await test.step('the cards in order', async () => {
    await expect(page.locator('[data-license-card]').first()).toHaveText(
      'This project is built on top of many open-source projects.Here are the licenses of the projects used in this project:',
    );
    await expect(headings).toHaveText(['velmoth / PELLIX', 'Blender Launcher', ...list.map((e) => e.name)]);
    await expect(page.getByText(LOADING)).toHaveCount(0);
    const launcher = page.locator('[data-license-card]').nth(2);
    await expect(launcher).toContainText('GPL-3.0 — not MIT. No code from this project is used; see below.');
    await expect(launcher.getByRole('button').first()).toContainText(
      'The well-known "Blender Launcher" install-folder convention (the folder of that name in the local data folder: $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share)',
    );
    await expect(launcher.getByRole('button', { name: 'View the full GPL-3.0 license text' })).toBeVisible();
    const first = page.locator('[data-license-card]').nth(3);
    await expect(first.getByRole('listitem')).toHaveText(list[0].packages.map((p) => `${p.name} (${p.version})`));
    await expect(first.locator('[data-license-box] pre')).toHaveText(list[0].text, { useInnerText: true });
    await expect(first.locator('[data-license-box]')).toHaveCSS('overflow', 'scroll');
    await shot(page, 'licenses');
  });
  await test.step("a component's button hands its address to the opener", async () => {
    const last = list.at(-1);
    const card = page.locator('[data-license-card]').last();
    await card.getByRole('button', { name: `${last.packages[0].name} (${last.packages[0].version})`, exact: true }).click();
    await expect.poll(() => opened(host)).toContain(last.packages[0].url);
  });
});

test('the licences page: a failed list keeps the loading line with a toast; a late answer after leaving shows nothing', async ({ context, hosts }) => {
  await recordToasts(context);
  const host = await hosts.start();
  await answerLicenses(host, '500 0');
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + '/settings/licenses');
  await test.step('the failed answer', async () => {
    await expect(page.locator('.Toastify').getByText(FAILED, { exact: true })).toBeVisible();
    await expect(page.getByText(LOADING)).toBeVisible();
    await expect(page.locator('[data-license-card] h3')).toHaveText(['velmoth / PELLIX', 'Blender Launcher']);
  });
  await test.step('leaving before the answer', async () => {
    await page.goto(host.url + '/settings/management');
    await expect(page.locator('[data-page="settingsManagement"]')).toBeVisible();
    await answerLicenses(host, '500 1500');
    const late = page.waitForResponse((r) => r.url().endsWith('/assets/licenses.json'));
    // In-page navigation, so that the page unmounts while its request runs.
    await page.evaluate(() => {
      history.pushState({}, '', '/settings/licenses');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await expect(page.getByText(LOADING)).toBeVisible();
    await page.getByRole('navigation', { name: 'Settings' }).getByRole('link', { name: 'Management' }).click();
    await expect(page.locator('[data-page="settingsManagement"]')).toBeVisible();
    expect((await late).status()).toBe(500);
    // The answer has come; the page handles it within a task or two, before these evaluations.
    await expect.poll(() => page.evaluate(() => new Promise((r) => setTimeout(() => r(window.__toastsShown.size), 50)))).toBe(0);
    await expect.poll(() => toastsShown(page, FAILED)).toBe(0);
  });
});

// Browser tests of the update check and the release notes' bell against the
// test host's real commands and a fake update host (updateHost.mjs). The test
// host is a portable copy: the dialog offers the download page.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { evaluate, expect, newTestPage, recordToasts, shot, test, toastsShown } from './fixtures.mjs';
import { manifest, startUpdateHost } from './updateHost.mjs';

test.describe.configure({ mode: 'serial' });

let updates;
test.beforeAll(async () => {
  updates = await startUpdateHost();
});
test.afterAll(async () => {
  await updates.close();
});

/** A new page of `context` on `path` of `host`, once the frame is mounted. */
async function open(context, host, path) {
  const page = await newTestPage(context);
  await page.goto(host.url + path);
  await page.locator('#app[data-mounted]').first().waitFor({ state: 'attached' });
  return page;
}

test('the bell announces an offered update once, and opening it keeps it seen after the next poll', async ({ context, hosts }) => {
  updates.answer(manifest('v1.3.0', 'Faster project lists.'));
  await recordToasts(context);
  const host = await hosts.start({ args: updates.hostArgs });
  const page = await open(context, host, '/library');
  const bell = page.getByRole('button', { name: 'Updates', exact: true });
  const title = 'Update available: v1.3.0';
  await test.step('announced once and counted on the bell', async () => {
    await expect(bell).toHaveText('1', { useInnerText: true });
    await expect.poll(() => toastsShown(page, title), { message: 'the announcement' }).toBe(1);
    await shot(page, 'update-bell-announced');
  });
  const seenFile = join(host.dataFolder, 'velmoth', 'update-seen.json');
  await test.step('opening the bell marks the notes seen', async () => {
    await bell.click();
    await expect(page.getByRole('button', { name: title })).toBeVisible();
    await expect.poll(() => existsSync(seenFile) && JSON.parse(readFileSync(seenFile, 'utf8')).last_seen_at, { message: 'the seen file' }).toBeGreaterThan(0);
    await page.keyboard.press('Escape');
    await expect(bell.locator('span')).toHaveCount(0);
  });
  await test.step('the next poll keeps it seen and announces nothing new', async () => {
    await evaluate(page, 'refetch the news', () => window.__orvandel.queryClient.refetchQueries({ queryKey: ['updatesList'] }));
    await expect.poll(() => updates.seen().filter((p) => p === '/latest.json').length, { message: 'the poll asked the host' }).toBeGreaterThan(1);
    await expect(bell.locator('span')).toHaveCount(0);
    await expect.poll(() => toastsShown(page, title), { message: 'no second announcement' }).toBe(1);
    await shot(page, 'update-bell-seen');
  });
});

test('the start-up check opens the update dialog; a later check finds nothing new', async ({ context, hosts }) => {
  updates.answer(manifest('1.3.0', 'Faster start.'));
  const host = await hosts.start({ startupChecks: true, args: updates.hostArgs });
  const page = await open(context, host, '/library');
  const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
  await test.step('the dialog of a portable copy leads to the download page', async () => {
    await dialog.getByText('Faster start.').waitFor();
    await shot(page, 'update-dialog-portable');
    await dialog.getByRole('button', { name: 'Open Download Page' }).click();
    await expect
      .poll(async () => (await host.ops()).filter((op) => op.startsWith('open:')), { message: 'the download page opened' })
      .toContain('open:https://orvandel.app/download');
  });
  await test.step('the host answering 204: "No updates available."', async () => {
    await dialog.getByRole('button', { name: 'Dismiss' }).click();
    await expect(dialog).toHaveCount(0);
    const bell = page.getByRole('button', { name: 'Updates', exact: true });
    await bell.click();
    updates.answer(undefined, 204);
    await page.getByRole('button', { name: 'Update available: v1.3.0' }).click();
    await expect(page.getByText('No updates available.').first()).toBeVisible();
    await expect(dialog).toHaveCount(0);
    await shot(page, 'update-none-available');
  });
});

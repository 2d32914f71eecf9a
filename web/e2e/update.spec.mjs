// Browser tests of the update check, the release notes' bell and installing an
// update against the test host's real commands and a fake update host
// (updateHost.mjs). The test host is a portable copy (the dialog offers the
// download page) unless a test registers a temporary installation for it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { evaluate, expect, HIDE_TOASTS, newTestPage, recordToasts, shot, test as base, toastsShown } from './fixtures.mjs';
import { PLATFORM_KEY, manifest, signingKey, startUpdateHost } from './updateHost.mjs';

/** The fake update host of the test (see updateHost.mjs). */
const test = base.extend({
  updates: async ({}, use) => {
    const updates = await startUpdateHost();
    await use(updates);
    await updates.close();
  },
});

/** A new page of `context` on `path` of `host`, once the frame is mounted. */
async function open(context, host, path) {
  const page = await newTestPage(context);
  await page.goto(host.url + path);
  await page.locator('#app[data-mounted]').first().waitFor({ state: 'attached' });
  return page;
}

test('the bell announces an offered update once, and opening it keeps it seen after the next poll', async ({ context, hosts, updates }) => {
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

test('the start-up check opens the update dialog; a later check finds nothing new', async ({ context, hosts, updates }) => {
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

/**
 * A per-user installation of the program in a temporary folder (a shell script as the program)
 * and a signed release 1.3.0 of it: `hostOptions` start a test host that runs from that
 * installation, registered in its data folder, and trusts the release's key.
 */
function installation(updates) {
  const base = mkdtempSync(join(tmpdir(), 'ov-install-'));
  const install = join(base, 'apps', 'orvandel');
  const program = (folder, version) => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'orvandel'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    writeFileSync(join(folder, 'version.txt'), version);
  };
  program(install, '1.2.3');
  program(join(base, 'tree', 'orvandel-1.3.0'), '1.3.0');
  execFileSync('tar', ['-czf', join(base, 'release.tar.gz'), '-C', join(base, 'tree'), 'orvandel-1.3.0']);
  const archive = readFileSync(join(base, 'release.tar.gz'));
  const key = signingKey();
  return {
    install,
    /** Offers the release, its signature made over `signed` (the archive when not given). */
    offer(signed = archive) {
      const signature = key.signature(signed, `timestamp:1 version:1.3.0 platform:${PLATFORM_KEY}`);
      const sha256 = createHash('sha256').update(archive).digest('hex');
      updates.answer({ version: '1.3.0', notes: 'Signed release.', platforms: { [PLATFORM_KEY]: { url: updates.release(archive), signature, sha256 } } });
    },
    hostOptions: {
      startupChecks: true,
      args: [...updates.hostArgs, '--update-key', key.publicKey, '--program-path', join(install, 'orvandel')],
      prepare(dataFolder) {
        const registration = join(dirname(dataFolder), 'orvandel', 'install-path');
        mkdirSync(dirname(registration), { recursive: true });
        writeFileSync(registration, `${install}\n`);
      },
    },
    remove: () => rmSync(base, { recursive: true, force: true }),
  };
}

test('a confirmed update downloads with its bar, replaces the installation and ends the program', async ({ context, hosts, updates }) => {
  const release = installation(updates);
  release.offer();
  const host = await hosts.start(release.hostOptions);
  const page = await open(context, host, '/library');
  const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
  await test.step('the dialog offers the update', async () => {
    await expect(dialog.getByText('A new version of Orvandel is available.')).toBeVisible();
    await dialog.getByRole('button', { name: 'Download & Update!' }).click();
  });
  await test.step('the bar moves while the release arrives', async () => {
    const bar = dialog.getByRole('progressbar');
    await expect.poll(async () => Number(await bar.getAttribute('aria-valuenow')), { message: 'a part downloaded' }).toBeGreaterThan(0);
    await shot(page, 'update-downloading', { style: HIDE_TOASTS });
  });
  await test.step('checked, put in place, started: the program ends', async () => {
    await expect(dialog.getByText('Starting the installer; Orvandel will restart...')).toBeVisible();
    await expect.poll(async () => (await host.ops()).filter((op) => op.startsWith('exit:')), { message: 'the exit' }).toEqual(['exit:0']);
    expect(readFileSync(join(release.install, 'version.txt'), 'utf8')).toBe('1.3.0');
    expect(readdirSync(dirname(release.install)).filter((name) => name.startsWith('.orvandel-previous-'))).toHaveLength(1);
    await shot(page, 'update-restarting', { style: HIDE_TOASTS });
  });
  release.remove();
});

test('an update whose signature does not verify is reported and installs nothing', async ({ context, hosts, updates }) => {
  const release = installation(updates);
  release.offer(Buffer.from('other bytes'));
  const host = await hosts.start(release.hostOptions);
  const page = await open(context, host, '/library');
  const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
  await dialog.getByRole('button', { name: 'Download & Update!' }).click();
  await expect(page.getByText('failed to load the latest release').first()).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await shot(page, 'update-signature-refused');
  expect(readFileSync(join(release.install, 'version.txt'), 'utf8')).toBe('1.2.3');
  expect(readdirSync(dirname(release.install))).toEqual(['orvandel']);
  expect((await host.ops()).filter((op) => op.startsWith('exit:'))).toEqual([]);
  release.remove();
});

// Browser tests of the Installs page's Blender tab, against a test host of its
// own per test that reads its build list from the fake Blender sites of
// blenderServices.mjs and downloads from them: the installed list, the build
// browser by channel, downloads with their progress, removal, custom
// downloads, a cancel from the job log, the fetch-failed and empty states and
// the Linux texts.
import { chmodSync, existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';

const shot = (page, name) => screenshot(page, `blender-installs-${name}`);

async function blenderHost({ context, hosts, blender }, builds) {
  blender.setDown(false);
  blender.setBuilds(builds);
  const host = await hosts.start({ args: blender.hostArgs });
  const versions = join(host.dataFolder, 'Blender');
  const open = async (path, ready = '[data-page=installs]', options = {}) => {
    const page = await newTestPage(context, options);
    await page.goto(host.url + path);
    await page.waitForSelector(ready, { state: 'attached' });
    return page;
  };
  const entries = () => (existsSync(versions) ? readdirSync(versions).sort() : []);
  return { host, versions, open, entries };
}

const rowsOf = (page) => page.locator('[data-build]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-build')));

test('installs: the Blender tab lists, browses by channel, downloads with progress, cancels from the job log and uninstalls', async ({
  context,
  hosts,
  blender,
}) => {
  const h = await blenderHost(
    { context, hosts, blender },
    { stable: ['4.2.3', '4.1.1'], daily: [{ version: '4.4.0', hash: 'a1b2c3', branch: 'main' }], slow: '4.1.1' },
  );
  const page = await h.open('/installs?tab=blender', '[data-blender-list]');
  await page.addStyleTag({ content: HIDE_TOASTS });

  await test.step('the empty installed list leads to the browser', async () => {
    await page.getByText('No Blender versions installed', { exact: true }).waitFor();
    await shot(page, 'empty');
    await page.getByRole('button', { name: 'Install Blender' }).last().click();
    await page.locator('[data-blender-browser]').waitFor();
    await expect.poll(() => rowsOf(page)).toHaveLength(3);
    await expect(page.getByLabel('Channel').locator('option').first()).toHaveText('All (3)');
  });

  await test.step('a stable build downloads into its folder and shows as installed', async () => {
    const row = page.locator('[data-build="4.2.3"]');
    await row.getByRole('button', { name: 'Download' }).click();
    await row.getByText('Installed', { exact: true }).waitFor();
    await row.getByRole('button', { name: 'Uninstall' }).waitFor();
    const program = join(h.versions, '4.2.3', 'blender');
    expect(existsSync(program)).toBe(true);
    expect(statSync(program).mode & 0o111).not.toBe(0);
    await shot(page, 'installed');
  });

  await test.step('the slow build shows its progress in the row and the downloads list, and its job log cancels it', async () => {
    const row = page.locator('[data-build="4.1.1"]');
    await row.getByRole('button', { name: 'Download' }).click();
    await row
      .locator('[data-progress]')
      .getByText(/^Downloading/)
      .waitFor();
    await expect(row).toHaveClass(/bg-primary\/8/);
    await page.locator('button[data-form=titlebar]').click();
    await page.locator('[data-download="blender:4.1.1"]').click();
    const log = page.getByRole('dialog');
    await shot(page, 'job-log');
    await log.getByRole('button', { name: 'Cancel' }).click();
    await log.waitFor({ state: 'detached' });
    await expect(row.getByRole('button', { name: 'Download' })).toBeEnabled();
    await expect(page.locator('button[data-form=titlebar]'), 'the cancelled job is gone').toHaveCount(0);
    await expect.poll(h.entries, { message: 'no working files left' }).toEqual(['4.2.3']);
  });

  await test.step('an address naming a channel opens the browser there', async () => {
    const daily = await h.open('/installs?tab=blender&channel=Daily', '[data-blender-browser]');
    await expect(daily.getByLabel('Channel')).toHaveValue('Daily');
    await expect.poll(() => rowsOf(daily)).toHaveLength(1);
    await daily.getByText('main', { exact: true }).waitFor();
    await shot(daily, 'daily');
    await daily.close();
  });

  await test.step('the installed list shows the build; its uninstall asks and removes the folder', async () => {
    await page.getByRole('button', { name: 'Back to Installs' }).click();
    const installed = page.locator('[data-blender-version="4.2.3"]');
    await installed.getByText('Blender 4.2.3', { exact: true }).waitFor();
    await installed.getByText('Stable', { exact: true }).waitFor();
    await installed.getByRole('button', { name: 'Manage' }).click();
    await page.getByRole('menuitem', { name: 'Uninstall' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Uninstall Blender 4.2.3?').waitFor();
    await dialog.getByText('This deletes the Blender 4.2.3 install folder from disk.', { exact: false }).waitFor();
    await shot(page, 'uninstall-confirmation');
    await dialog.getByRole('button', { name: 'Uninstall' }).click();
    await page.getByText('No Blender versions installed', { exact: true }).waitFor();
    await expect.poll(h.entries, { message: 'the folder is gone' }).toEqual([]);
  });
});

test('installs: custom Blender downloads, refused names, fetch failures, empty channels and the Linux texts', async ({ context, hosts, blender }) => {
  const h = await blenderHost({ context, hosts, blender }, { stable: ['4.2.3'] });
  const page = await h.open('/installs?tab=blender&channel=Custom', '[data-custom-download]');
  const url = page.getByLabel('Download URL');
  const folder = page.getByLabel('Install folder name');
  const download = page.locator('[data-custom-download]').getByRole('button', { name: 'Download' });

  await test.step('a folder name with blanks around it installs under the trimmed name', async () => {
    await expect(download).toBeDisabled();
    await url.fill(blender.stableUrl('4.2.3'));
    await folder.fill('  my-build  ');
    await shot(page, 'custom');
    await download.click();
    await page.getByText('Blender my-build installed').waitFor();
    await expect.poll(() => existsSync(join(h.versions, 'my-build', 'blender'))).toBe(true);
  });

  await test.step('a name starting with a dot is refused natively and stays as a failed job', async () => {
    await folder.fill('.x');
    await download.click();
    await page.getByText('Folder name must start with a letter or number').first().waitFor();
    await page.locator('button[data-form=titlebar]').click();
    await page.locator('[data-download="blender:.x"]').waitFor();
    await shot(page, 'refused-name');
    await page.keyboard.press('Escape');
    expect(h.entries()).toEqual(['my-build']);
  });

  await test.step('Refresh picks up a changed listing; an empty channel and the sites down have their texts', async () => {
    await page.getByLabel('Channel').selectOption('All');
    await expect.poll(() => rowsOf(page)).toEqual(['4.2.3']);
    blender.setBuilds({ stable: ['4.2.3', '4.3.0'] });
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(() => rowsOf(page)).toEqual(['4.3.0', '4.2.3']);
    await page.getByLabel('Channel').selectOption('UPBGE');
    await page.getByText('No builds in this channel.').waitFor();
    blender.setDown(true);
    try {
      await page.getByRole('button', { name: 'Refresh' }).click();
      await page.getByText("Couldn't fetch the Blender release list. Check your connection and try Refresh.").waitFor();
      await shot(page, 'fetch-failed');
    } finally {
      blender.setDown(false);
    }
  });

  await test.step('a copy under the private home is adopted from "Existing" and then listed as installed', async () => {
    const copy = join(h.host.system.HOME, 'Applications', 'blender-4.0.2-linux-x64');
    mkdirSync(copy, { recursive: true });
    writeFileSync(join(copy, 'blender'), '#!/bin/sh\necho "Blender 4.0.2"\n');
    chmodSync(join(copy, 'blender'), 0o755);
    await page.getByLabel('Channel').selectOption('Existing');
    const entry = page.getByRole('listitem').filter({ hasText: copy });
    await entry.getByRole('button', { name: 'Adopt' }).click();
    await page.getByText("Blender copied into Orvandel's folder").waitFor();
    await expect.poll(() => h.entries().length, { message: 'the copy is in the versions folder' }).toBe(2);
    await expect(page.getByRole('listitem').filter({ hasText: copy }), 'an installed copy is no longer offered').toHaveCount(0);
    await page.getByRole('button', { name: 'Back to Installs' }).click();
    await expect(page.locator('[data-blender-version]')).toHaveCount(2);
    await shot(page, 'adopted');
  });

  await test.step('on Linux the address placeholder and the existing installs name what this system uses', async () => {
    const linux = await h.open('/installs?tab=blender&channel=Custom', '[data-custom-download]', { linux: true });
    await expect(linux.getByLabel('Download URL')).toHaveAttribute('placeholder', 'https://…/blender-…-linux-x64.tar.xz');
    await linux.getByLabel('Channel').selectOption('Existing');
    await linux
      .getByText('Found automatically from desktop entries and known folders (/opt, Applications, Steam, Blender Launcher).', { exact: false })
      .waitFor();
    await expect(linux.getByText(/from the registry/)).toHaveCount(0);
    await shot(linux, 'linux-existing');
    await linux.close();
  });
});

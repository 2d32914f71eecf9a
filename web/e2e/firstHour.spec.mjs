// Browser tests of a new user's first hour: an offline start that stays quiet until the user
// asks for something, a burst of errors in the log that ends in a few toasts and one summary,
// and the places that say a failure is one (the Updates bell, the catalog detail page).
import { expect, newTestPage, recordToasts, shot, test, toastsShown } from './fixtures.mjs';

/** A port nothing listens on: every request to it is refused at once. */
const REFUSED = 'http://127.0.0.1:9';

const OFFLINE_ARGS = [
  '--catalog-unreachable',
  '--update-host',
  REFUSED,
  '--repositories-unreachable',
  '--blender-extensions',
  REFUSED,
  '--blender-release-index',
  REFUSED,
  '--blender-builder',
  REFUSED,
  '--blender-release-api',
  REFUSED,
];

const errorToasts = (page) =>
  page.evaluate(() => [...window.__toastsShown].filter((e) => e.classList.contains('Toastify__toast--error')).map((e) => e.textContent));

/** Posts `entries` as "log" events, all in one request, so that they reach the page together. */
async function logEvents(host, entries) {
  const body = JSON.stringify(entries.map((e) => ({ time: new Date().toISOString(), target: 'orvandel::e2e', gui_toast: null, project_path: null, ...e })));
  const res = await host.fetch('/__test/events/log', { method: 'POST', body });
  expect(res.status, 'the events were sent').toBe(204);
}

/** Every event sent before this one has been handled by the page: its warning toast shows. */
async function eventsHandled(page, host, name) {
  await logEvents(host, [{ level: 'Warn', message: name, gui_toast: true }]);
  await expect(page.locator('.Toastify__toast', { hasText: name }).first()).toBeVisible();
}

test('offline start: no error toast while nobody asked for anything, each page says it could not load, a button press still toasts', async ({
  context,
  hosts,
}) => {
  await recordToasts(context);
  const host = await hosts.start({ startupChecks: true, args: OFFLINE_ARGS });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/library`);
  await page.locator('[data-page]').first().waitFor();

  await test.step('the start-up checks failed, and said nothing', async () => {
    // The update check at start and the repositories' downloads have failed by now.
    await expect
      .poll(
        async () =>
          (await host.call('util_get_log_entries')).filter((e) => e.level === 'Error' && /updater error: |fetching remote repo/.test(e.message)).length,
        {
          message: 'the start-up failures are in the log',
        },
      )
      .toBeGreaterThan(1);
  });

  await test.step('each page that needs the network says it could not load', async () => {
    await page.goto(`${host.url}/content?tab=vpm`);
    await expect(page.getByText('Could not load the VPM Database. Check your connection and try Refresh.')).toBeVisible();
    await page.goto(`${host.url}/content?tab=blender`);
    await expect(page.getByText("Couldn't load extensions. Check your connection and try Refresh.")).toBeVisible();
    await page.goto(`${host.url}/catalog/com.example.missing`);
    await expect(page.locator('[data-load-failed]')).toContainText("Couldn't load the VPM Catalog");
    await expect(page.locator('[data-not-found]')).toHaveCount(0);
    await shot(page, 'first-hour-offline-detail');
  });

  await test.step('no error toast so far', async () => {
    await eventsHandled(page, host, 'all events so far handled');
    expect(await errorToasts(page)).toEqual([]);
  });

  await test.step('the bell says the update check failed and why, not that all is caught up', async () => {
    // The real command, against an update host nothing listens on.
    await page.getByRole('button', { name: 'Updates' }).click();
    const failed = page.locator('[data-notes-failed]');
    // The page's read of the list tries again a few times before it gives up.
    await expect(failed).toContainText("Couldn't check for release notes: http client error: ", { timeout: 30000 });
    await expect(failed).toContainText("Couldn't connect to server");
    await expect(page.getByText("You're all caught up.")).toHaveCount(0);
    await shot(page, 'first-hour-bell-failed');
    await page.keyboard.press('Escape');
    await eventsHandled(page, host, 'the bell read handled');
    expect(await errorToasts(page)).toEqual([]);
  });

  await test.step('a check the user asks for toasts its failure, with its cause', async () => {
    const note = { id: 'n1', title: 'Orvandel 9.9', body: 'news', publishedAt: 1 };
    expect((await host.fetch('/__test/answer/updates_list', { method: 'POST', body: JSON.stringify([note]) })).status).toBe(204);
    await page.evaluate(() => window.__orvandel.queryClient.resetQueries({ queryKey: ['updatesList'] }));
    await page.getByRole('button', { name: 'Updates' }).click();
    // Choosing a note checks for an update, which fails offline: this one the user asked for.
    await page.getByRole('button', { name: 'Orvandel 9.9' }).click();
    await expect(page.locator('.Toastify__toast--error', { hasText: 'failed to load the latest release: ' }).first()).toBeVisible();
  });
});

test('a burst of unique errors shows at most five toasts and one summary', async ({ context, hosts }) => {
  await recordToasts(context);
  const host = await hosts.start();
  const page = await newTestPage(context);
  await page.goto(`${host.url}/library`);
  await page.locator('[data-page]').first().waitFor();
  // The page gets the log from the host's start on: the burst is one batch of it.
  await logEvents(
    host,
    Array.from({ length: 400 }, (_, i) => ({ level: 'Error', message: `burst error ${i}` })),
  );
  const summary = page.locator('.Toastify__toast--error', { hasText: 'more errors: see Logs' });
  await expect(summary).toContainText('395 more errors: see Logs');
  expect(await toastsShown(page, 'burst error')).toBe(5);
  expect(await errorToasts(page)).toHaveLength(6);
  await shot(page, 'first-hour-burst');
});

test('the Collections page links the groups, where a new group lands', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await newTestPage(context);
  await page.goto(`${host.url}/collections`);
  await page.locator('[data-page=collections]').waitFor();
  await page.getByRole('link', { name: 'All groups' }).click();
  await expect(page.locator('[data-page=collectionsGroups]')).toBeVisible();
  expect(new URL(page.url()).pathname).toBe('/collections/groups');
});

/**
 * The element's own picture, read back in the page: its most frequent colour (its fill) and the
 * highest contrast any of its pixels has against that colour (the text or the mark on it).
 */
async function pictureContrast(page, locator) {
  const png = (await locator.screenshot({ animations: 'disabled', style: '.Toastify { display: none !important; }' })).toString('base64');
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, canvas.width, canvas.height).data;
    const counts = new Map();
    for (let i = 0; i < px.length; i += 4) {
      const key = (px[i] << 16) | (px[i + 1] << 8) | px[i + 2];
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    const fill = [...counts].sort((a, b) => b[1] - a[1])[0][0];
    const luminance = (rgb) => {
      const c = [(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255].map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    let best = 1;
    for (const key of counts.keys()) {
      const [hi, lo] = [luminance(key), luminance(fill)].sort((a, b) => b - a);
      best = Math.max(best, (hi + 0.05) / (lo + 0.05));
    }
    return { fill: `#${fill.toString(16).padStart(6, '0')}`, best };
  }, png);
}

for (const theme of [
  { key: 'dark-mode', name: 'Dark Mode' },
  { key: 'frutiger-aero', name: 'Frutiger Aero' },
]) {
  test(`${theme.name}: a sidebar tooltip and a ticked box read clearly`, async ({ context, hosts }) => {
    const host = await hosts.start();
    const page = await newTestPage(context, { linux: true });
    await page.goto(`${host.url}/settings/customization`);
    await page.locator(`[data-theme-key=${theme.key}]`).click();
    await expect(page.locator(`[data-theme-key=${theme.key}]`)).toHaveAttribute('aria-checked', 'true');

    await test.step('the tooltip of a hovered sidebar icon: its text against its own background', async () => {
      await page.locator('nav [data-entry]').first().hover();
      const tip = page.getByRole('tooltip');
      await expect(tip).toBeVisible();
      const label = await tip.textContent();
      const content = page.locator('[data-radix-popper-content-wrapper] > *').filter({ hasText: label });
      await expect(content).toBeVisible();
      const seen = await pictureContrast(page, content);
      expect(seen.best, `the tooltip's text on ${seen.fill}`).toBeGreaterThanOrEqual(4.5);
      await shot(page, `theme-${theme.key}-tooltip`);
    });

    await test.step('a ticked box: its tick against its fill', async () => {
      // Ticked on the host first, so that no read of the settings unticks it while it is pictured.
      await host.call('environment_set_use_pellix_for_zur_protocol', { usePellixForZurProtocol: true });
      await page.goto(`${host.url}/setup/system-setting`);
      const box = page.locator('[data-page=setupSystemSetting] input[type=checkbox]');
      await expect(box).toBeChecked();
      const seen = await pictureContrast(page, box);
      expect(seen.best, `the tick on ${seen.fill}`).toBeGreaterThanOrEqual(3);
      await shot(page, `theme-${theme.key}-ticked`);
    });
  });
}

// Browser test of the window glass against the test host: the real
// `environment_set_window_glass` and `capture_glass_backdrop`, the latter
// over the host's prepared screen, whose every read the host records.
import { expect, newTestPage, shot as screenshot, test } from './fixtures.mjs';

const shot = (page, name) => screenshot(page, `glass-${name}`);
const PNG_DATA = /^url\("data:image\/png;base64,iVBORw0KGgo[A-Za-z0-9+/=]+"\)$/;

test('the glass backdrop: a picture at level 80, gone with reduced effects, paused while inactive, none from an unreadable screen', async ({
  context,
  hosts,
}) => {
  const host = await hosts.start();
  const captures = async () => (await host.ops()).filter((o) => o === 'capture').length;
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + '/settings/info');
  await page.locator('[data-page]').first().waitFor({ state: 'attached' });
  const html = page.locator('html');
  const backdrop = page.locator('#orvandel-glass-backdrop');
  await expect(html).not.toHaveAttribute('data-glass');
  await expect(backdrop).toHaveCount(0);
  expect(await captures(), 'no capture without glass').toBe(0);

  await test.step('level 80: a PNG picture, asked for again while the window is active', async () => {
    await host.call('environment_set_window_glass', { value: 80 });
    await expect(html).toHaveAttribute('data-glass', '80');
    await expect.poll(() => backdrop.evaluate((e) => e.style.backgroundImage), { message: 'the picture' }).toMatch(PNG_DATA);
    await expect.poll(captures, { message: 'captures every 1.5 s' }).toBeGreaterThanOrEqual(3);
    await shot(page, 'on');
  });

  await test.step('an inactive window asks for no capture until it is active again', async () => {
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await expect(html).toHaveAttribute('data-window-inactive', '');
    const paused = await captures();
    const since = await page.evaluate(() => performance.now());
    // Two capture periods and more pass with the window inactive.
    await expect.poll(() => page.evaluate((t) => performance.now() - t, since), { message: 'time passing' }).toBeGreaterThan(3500);
    expect(await captures(), 'no capture while inactive').toBe(paused);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect(html).not.toHaveAttribute('data-window-inactive');
    await expect.poll(captures, { message: 'captures again once active' }).toBeGreaterThan(paused);
  });

  await test.step('reduced effects: the picture goes and captures stop', async () => {
    await html.evaluate((e) => e.setAttribute('reduce-effects', ''));
    await expect(backdrop).toHaveCount(0);
    const stopped = await captures();
    const since = await page.evaluate(() => performance.now());
    await expect.poll(() => page.evaluate((t) => performance.now() - t, since), { message: 'time passing' }).toBeGreaterThan(3500);
    expect(await captures(), 'no capture with reduced effects').toBe(stopped);
    await expect(backdrop).toHaveCount(0);
  });

  await test.step('a screen that cannot be read: captures answer nothing and no picture shows', async () => {
    expect((await host.fetch('/__test/screen', { method: 'POST', body: 'none' })).status).toBe(204);
    const fresh = await newTestPage(context, { linux: true });
    await fresh.goto(host.url + '/settings/info');
    await expect(fresh.locator('html')).toHaveAttribute('data-glass', '80');
    const before = await captures();
    await expect.poll(captures, { message: 'captures asked for' }).toBeGreaterThanOrEqual(before + 2);
    await expect(fresh.locator('#orvandel-glass-backdrop')).toHaveCount(0);
    await shot(fresh, 'unreadable');
  });
});

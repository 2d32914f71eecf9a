// The package catalog commands of the test host, with no catalog options:
// its catalog sources are its own paths that answer 404, so a build fails at
// once and no request leaves the machine.
import { expect, test } from './fixtures.mjs';

test('catalog: without catalog options every source is the host itself, answering 404', async ({ hosts }) => {
  const host = await hosts.start();
  await expect(host.call('catalog_fetch', { force: true })).rejects.toThrow('catalog: index returned 404 Not Found');
  await expect(host.call('catalog_fetch_swr')).rejects.toThrow('catalog: index returned 404 Not Found');
  expect(await host.call('vpmm_package_repo_url', { packageId: 'com.example.tool' })).toBeNull();
  expect(await host.call('vpmm_package_updated_dates')).toEqual({});
});

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { copyrightLicenses, groupLicenses, nativeComponents, spdxFromDebian, webComponents } from './gen-licenses.mjs';

const root = mkdtempSync(join(tmpdir(), 'gen-licenses-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));

/** Writes a package folder of the fixture: its package.json and the given files. */
function pkg(path, manifest, files) {
  mkdirSync(join(root, path), { recursive: true });
  writeFileSync(join(root, path, 'package.json'), JSON.stringify(manifest));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(root, path, name), text);
}

pkg('node_modules/app-lib', { license: 'MIT', repository: { url: 'git+https://github.com/o/app-lib.git' } }, { LICENSE: 'MIT app-lib\r\n' });
pkg('node_modules/app-lib/node_modules/inner', { license: 'ISC', repository: 'o/inner' }, { 'licence.md': 'ISC inner' });
pkg('node_modules/shared', { license: 'MIT' }, { 'COPYING.txt': 'MIT shared' });
pkg('node_modules/tool', { license: 'MIT', repository: 'github:t/tool' }, { 'LICENSE.txt': 'MIT app-lib' });
pkg('node_modules/devonly', { license: 'MIT' }, { LICENSE: 'dev' });
pkg('node_modules/bare', { license: 'MIT' }, { 'README.md': 'no licence here' });

const lock = {
  packages: {
    '': { dependencies: { 'app-lib': '^1' }, devDependencies: { devonly: '^1', tool: '^2' } },
    'node_modules/app-lib': { version: '1.0.0', dependencies: { inner: '^3', shared: '^1' }, optionalDependencies: { 'other-os': '1' } },
    'node_modules/app-lib/node_modules/inner': { version: '3.1.0', peerDependencies: { absent: '*' }, peerDependenciesMeta: { absent: { optional: true } } },
    'node_modules/shared': { version: '1.2.0' },
    'node_modules/other-os': { version: '1.0.0', optional: true },
    'node_modules/tool': { version: '2.0.0', dev: true },
    'node_modules/devonly': { version: '9.0.0', dev: true },
    'node_modules/bare': { version: '0.1.0' },
  },
};
const manifest = { dependencies: { 'app-lib': '^1' }, devDependencies: { devonly: '^1', tool: '^2' } };

describe('the interface packages', () => {
  it('lists the production tree and the shipped build tools, with versions, pages and licence files of any name', () => {
    const components = webComponents(root, lock, manifest, ['tool']);
    expect(components).toEqual([
      { id: 'MIT', text: 'MIT app-lib', name: 'app-lib', version: '1.0.0', url: 'https://github.com/o/app-lib' },
      { id: 'ISC', text: 'ISC inner', name: 'inner', version: '3.1.0', url: 'https://github.com/o/inner' },
      { id: 'MIT', text: 'MIT shared', name: 'shared', version: '1.2.0', url: 'https://www.npmjs.com/package/shared' },
      { id: 'MIT', text: 'MIT app-lib', name: 'tool', version: '2.0.0', url: 'https://github.com/t/tool' },
    ]);
  });

  it('fails the build for a package without a licence file, naming it', () => {
    const withBare = { ...manifest, dependencies: { ...manifest.dependencies, bare: '^0' } };
    const bareLock = { packages: { ...lock.packages, '': { dependencies: withBare.dependencies } } };
    expect(() => webComponents(root, bareLock, withBare, [])).toThrow(/the package bare has no licence file/);
  });
});

const machineReadable = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: demo

Files: *
Copyright: 2020 Someone
License: Expat

Files: lib/*
Copyright: 2021 Other
License: LGPL-2.1+ or Expat

Files: odd/*
License: Weird-1.0
 The odd licence.
 .
 Second paragraph.

License: Expat
 Permission is hereby granted...

License: LGPL-2.1+
 This library is free software.
 On Debian systems, the full text can be found in
 \`/usr/share/common-licenses/LGPL-2.1'.
`;

describe('Debian copyright files', () => {
  const readCommon = (name) => (name === 'LGPL-2.1' ? 'GNU LESSER GENERAL PUBLIC LICENSE 2.1\n' : '');

  it('gives one entry per distinct licence of a machine-readable file, a common licence read from its file', () => {
    expect(copyrightLicenses(machineReadable, 'libdemo1', readCommon)).toEqual([
      { id: 'MIT', text: 'Permission is hereby granted...' },
      { id: 'LGPL-2.1-or-later', text: 'GNU LESSER GENERAL PUBLIC LICENSE 2.1' },
      { id: 'LicenseRef-Weird-1.0', text: 'The odd licence.\n\nSecond paragraph.' },
    ]);
  });

  it('gives one entry with the whole text for a file that is not machine-readable', () => {
    expect(copyrightLicenses('This is the Debian prepackaged version of libc.\n\nGPL and LGPL.\n', 'libc6', readCommon)).toEqual([
      { id: 'LicenseRef-Debian-libc6', text: 'This is the Debian prepackaged version of libc.\n\nGPL and LGPL.' },
    ]);
  });

  it.each([
    ['Expat', 'MIT'],
    ['BSD-3-clause', 'BSD-3-Clause'],
    ['LGPL-2.1+', 'LGPL-2.1-or-later'],
    ['zlib', 'Zlib'],
    ['Made up/Licence', 'LicenseRef-Made-up-Licence'],
  ])('maps the short name %s to %s', (short, id) => {
    expect(spdxFromDebian(short)).toBe(id);
  });
});

describe('the native libraries', () => {
  // A merged /usr: the loader's /lib path is a link whose real file only dpkg's /usr path names;
  // libc6 still lists its files under /lib.
  const host = {
    realpath: (p) =>
      ({
        '/lib/x86_64-linux-gnu/libfmt.so.9': '/usr/lib/x86_64-linux-gnu/libfmt.so.9.1.0',
        '/usr/lib/x86_64-linux-gnu/libc.so.6': '/usr/lib/x86_64-linux-gnu/libc.so.6',
      })[p] ?? p,
    dpkgSearch: (paths) =>
      paths
        .map(
          (p) =>
            ({
              '/usr/lib/x86_64-linux-gnu/libfmt.so.9.1.0': 'libfmt9:amd64: /usr/lib/x86_64-linux-gnu/libfmt.so.9.1.0\n',
              '/lib/x86_64-linux-gnu/libc.so.6': 'libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6\n',
            })[p] ?? '',
        )
        .join(''),
    dpkgShow: (p) => ({ 'libfmt9:amd64': { version: '9.1.0+ds1-2', homepage: 'https://fmt.dev' }, 'libc6:amd64': { version: '2.36-9', homepage: '' } })[p],
    readCopyright: (p) =>
      ({
        libfmt9: 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\nFiles: *\nLicense: Expat\n Fmt MIT text.\n',
        libc6: 'libc copyright\n',
      })[p],
    readCommon: () => '',
  };

  it('resolves each file to its real file and package, on a merged /usr through its /lib twin', () => {
    expect(nativeComponents(['/lib/x86_64-linux-gnu/libfmt.so.9', '/usr/lib/x86_64-linux-gnu/libc.so.6'], host)).toEqual([
      { id: 'MIT', text: 'Fmt MIT text.', name: 'libfmt9', version: '9.1.0+ds1-2', url: 'https://fmt.dev' },
      { id: 'LicenseRef-Debian-libc6', text: 'libc copyright', name: 'libc6', version: '2.36-9', url: 'https://packages.debian.org/libc6' },
    ]);
  });

  it('fails the build for a file no package holds', () => {
    expect(() => nativeComponents(['/opt/libx.so'], host)).toThrow(/no Debian package holds \/opt\/libx.so/);
  });
});

describe('the list', () => {
  it('groups by identifier and text, groups ordered by identifier and components by name', () => {
    const c = (id, text, name) => ({ id, text, name, version: '1', url: `https://x/${name}` });
    const list = groupLicenses([
      c('MIT', 'B text', 'zeta'),
      c('ISC', 'isc', 'one'),
      c('MIT', 'A text', 'beta'),
      c('MIT', 'B text', 'alpha'),
      c('LicenseRef-Debian-libc6', 'libc', 'libc6'),
      c('MIT', 'B text', 'alpha'),
    ]);
    expect(JSON.stringify(list, null, 1)).toBe(
      JSON.stringify(
        [
          { id: 'ISC', name: 'ISC License', text: 'isc', packages: [{ name: 'one', version: '1', url: 'https://x/one' }] },
          { id: 'LicenseRef-Debian-libc6', name: 'Debian-libc6', text: 'libc', packages: [{ name: 'libc6', version: '1', url: 'https://x/libc6' }] },
          {
            id: 'MIT',
            name: 'MIT License',
            text: 'B text',
            packages: [
              { name: 'alpha', version: '1', url: 'https://x/alpha' },
              { name: 'zeta', version: '1', url: 'https://x/zeta' },
            ],
          },
          { id: 'MIT', name: 'MIT License', text: 'A text', packages: [{ name: 'beta', version: '1', url: 'https://x/beta' }] },
        ],
        null,
        1,
      ),
    );
  });
});

// The Licences page's data: the shape of the generated list and the two fixed
// cards (the earlier client the program is based on, and the Blender launcher
// project it only refers to).

/** One component under a licence text: a package of the interface or of the native program. */
export interface LicenseComponent {
  name: string;
  version: string;
  url: string;
}

/** One distinct licence text with the components that carry exactly that text. */
export interface LicenseEntry {
  id: string;
  name: string;
  text: string;
  packages: LicenseComponent[];
}

/** A component's label on its button: "name (version)". */
export function componentLabel(c: LicenseComponent): string {
  return `${c.name} (${c.version})`;
}

const isText = (v: unknown): v is string => typeof v === 'string';

/** Reads the parsed licences file; anything not in its shape is refused. */
export function parseLicenseList(data: unknown): LicenseEntry[] {
  if (!Array.isArray(data)) throw new Error('the licence list is not an array');
  return data.map((raw, i) => {
    const e = raw as Partial<LicenseEntry> | null;
    if (!e || !isText(e.id) || !isText(e.name) || !isText(e.text) || !Array.isArray(e.packages)) {
      throw new Error(`licence entry ${i} is not {id, name, text, packages}`);
    }
    const packages = e.packages.map((p: Partial<LicenseComponent> | null) => {
      if (!p || !isText(p.name) || !isText(p.version) || !isText(p.url)) throw new Error(`a component of licence entry ${i} is not {name, version, url}`);
      return { name: p.name, version: p.version, url: p.url };
    });
    return { id: e.id, name: e.name, text: e.text, packages };
  });
}

// The fixed cards' addresses, the launcher project's name and the earlier
// client's licence holders are the project's to give; until it gives them
// they stay unset, the buttons without an address are shown disabled and the
// licence text names no holder.

/** The earlier client's source-repository page. */
export const BASIS_CLIENT_SOURCE_URL: string | null = null;
/** The holders named in the earlier client's MIT licence. */
export const BASIS_CLIENT_LICENSE_HOLDERS: string | null = null;
/** The Blender launcher project's name, shown as its card's heading. */
export const LAUNCHER_PROJECT_NAME: string | null = null;
/** The Blender launcher project's page. */
export const LAUNCHER_PROJECT_URL: string | null = null;
/** The Blender launcher project's licence file. */
export const LAUNCHER_LICENSE_URL: string | null = null;

/** The launcher card's heading: the project's name, else the name its install folder carries. */
export function launcherHeading(name: string | null = LAUNCHER_PROJECT_NAME): string {
  return name ?? 'Blender Launcher';
}

/** The earlier client's licence text, an MIT licence naming its holders. */
export function basisClientLicense(holders: string | null = BASIS_CLIENT_LICENSE_HOLDERS): string {
  return [
    'MIT License',
    '',
    ...(holders ? [`Copyright (c) ${holders}`, ''] : []),
    'Permission is hereby granted, free of charge, to any person obtaining a copy',
    'of this software and associated documentation files (the "Software"), to deal',
    'in the Software without restriction, including without limitation the rights',
    'to use, copy, modify, merge, publish, distribute, sublicense, and/or sell',
    'copies of the Software, and to permit persons to whom the Software is',
    'furnished to do so, subject to the following conditions:',
    '',
    'The above copyright notice and this permission notice shall be included in all',
    'copies or substantial portions of the Software.',
    '',
    'THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR',
    'IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,',
    'FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE',
    'AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER',
    'LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,',
    'OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE',
    'SOFTWARE.',
  ].join('\n');
}

/** The basis button's text. */
export const BASIS_CLIENT_BUTTON = 'The whole application: Orvandel is built on this client and its package-manager engine.';

/** The launcher card's "Referenced for" button: the folder convention in the platform's own form. */
export function launcherConventionText(osType: 'WindowsNT' | 'Linux' | 'Darwin'): string {
  const folder =
    osType === 'Linux'
      ? '"Blender Launcher" install-folder convention (the folder of that name in the local data folder: $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share)'
      : '%LOCALAPPDATA%\\Blender Launcher install-folder convention';
  return `The well-known ${folder} Orvandel's own Blender detection scan checks — no source code, text, or assets were copied.`;
}

// Files the browser tests write for the program to read: Unity project
// folders, ZIP archives of stored entries and .unitypackage files.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, gzipSync } from 'node:zlib';

/** A Unity project folder the project engine loads: manifests, the editor version and installed packages. */
export function writeUnityProject(folder, { unity = '2022.3.22f1', packages = {} } = {}) {
  mkdirSync(join(folder, 'Packages'), { recursive: true });
  mkdirSync(join(folder, 'ProjectSettings'), { recursive: true });
  writeFileSync(join(folder, 'ProjectSettings', 'ProjectVersion.txt'), `m_EditorVersion: ${unity}\nm_EditorVersionWithRevision: ${unity} (0123456789ab)\n`);
  writeFileSync(join(folder, 'Packages', 'manifest.json'), JSON.stringify({ dependencies: {} }, null, 2));
  const locked = {};
  for (const [name, version] of Object.entries(packages)) {
    locked[name] = { version, dependencies: {} };
    mkdirSync(join(folder, 'Packages', name), { recursive: true });
    writeFileSync(join(folder, 'Packages', name, 'package.json'), JSON.stringify({ name, version, displayName: 'Example Tool' }, null, 2));
  }
  writeFileSync(
    join(folder, 'Packages', 'vpm-manifest.json'),
    JSON.stringify({ dependencies: Object.fromEntries(Object.entries(packages).map(([n, v]) => [n, { version: v }])), locked }, null, 2),
  );
}

/** A ZIP archive of stored (uncompressed) entries: name -> text. */
export function storedZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of Object.entries(entries)) {
    const data = Buffer.from(text);
    const fileName = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x21, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(fileName.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(fileName.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, fileName, data);
    centrals.push(central, fileName);
    offset += local.length + fileName.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(entries).length, 8);
  end.writeUInt16LE(Object.keys(entries).length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/** A tar archive (ustar) of `files`, a map from entry name to text. */
function tar(files) {
  const blocks = [];
  for (const [name, text] of Object.entries(files)) {
    const body = Buffer.from(text);
    const h = Buffer.alloc(512);
    h.write(name, 0, 100);
    h.write('0000644\0', 100);
    h.write('0000000\0', 108);
    h.write('0000000\0', 116);
    h.write(`${body.length.toString(8).padStart(11, '0')}\0`, 124);
    h.write('00000000000\0', 136);
    h.write('        ', 148);
    h.write('0', 156);
    h.write('ustar\0', 257);
    h.write('00', 263);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
    blocks.push(h, body, Buffer.alloc((512 - (body.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return Buffer.concat(blocks);
}

/** A .unitypackage holding `paths` (project paths), each asset with its meta file. */
export function unityPackage(paths) {
  const files = {};
  paths.forEach((p, i) => {
    const guid = (i + 1).toString(16).padStart(32, 'a');
    files[`${guid}/asset`] = `contents of ${p}\n`;
    files[`${guid}/asset.meta`] = `fileFormatVersion: 2\nguid: ${guid}\n`;
    files[`${guid}/pathname`] = p;
  });
  return gzipSync(tar(files));
}

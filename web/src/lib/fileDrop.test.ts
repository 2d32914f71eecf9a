import { describe, expect, it } from 'vitest';
import { dropLandsIn, readFileDrop, unityPackagePaths } from './fileDrop';

describe('readFileDrop', () => {
  it.each([
    [
      { paths: ['/a/Kit.unitypackage'], position: { x: 10, y: 20.5 } },
      { paths: ['/a/Kit.unitypackage'], position: { x: 10, y: 20.5 } },
    ],
    [
      { paths: [], position: null },
      { paths: [], position: null },
    ],
    [{ paths: ['/a'] }, { paths: ['/a'], position: null }],
    [{ paths: '/a', position: null }, null],
    [{ paths: ['/a', 3] }, null],
    [{ paths: ['/a'], position: { x: '1', y: 2 } }, null],
    [{ paths: ['/a'], position: { x: 1 } }, null],
    [null, null],
    ['/a', null],
  ])('%j', (payload, drop) => expect(readFileDrop(payload)).toEqual(drop));
});

describe('dropLandsIn', () => {
  const area = { left: 100, top: 50, right: 300, bottom: 250 };
  it.each([
    [{ x: 150, y: 60 }, 1, true],
    [{ x: 100, y: 50 }, 1, true], // the top-left corner belongs to the area
    [{ x: 300, y: 100 }, 1, false], // the right edge does not
    [{ x: 50, y: 60 }, 1, false],
    [{ x: 150, y: 260 }, 1, false],
    // Physical pixels converted with the device pixel ratio.
    [{ x: 400, y: 200 }, 2, true],
    [{ x: 400, y: 200 }, 1, false],
    [{ x: 150, y: 75 }, 1.5, true],
    [{ x: 150, y: 60 }, 0, true], // no usable ratio counts as 1
  ])('%j at ratio %d: %s', (position, ratio, inside) => expect(dropLandsIn(position, area, ratio)).toBe(inside));
  it('a drop without a position lands nowhere', () => expect(dropLandsIn(null, area, 1)).toBe(false));
});

it('unityPackagePaths keeps .unitypackage files in any letter case, in order', () => {
  expect(unityPackagePaths(['/a/Kit.unitypackage', '/a/notes.txt', 'C:\\b\\SHADER.UnityPackage', '/a/unitypackage', '/a/x.unitypackage.zip'])).toEqual([
    '/a/Kit.unitypackage',
    'C:\\b\\SHADER.UnityPackage',
  ]);
});

import { describe, expect, it } from 'vitest';
import '../i18n';
import { joinPath, lastPathSegment, parentPath, pathSeparator, type OsType } from './paths';

describe('paths', () => {
  it.each<[OsType, string, string, string]>([
    ['WindowsNT', 'C:\\Projects\\Avatar', 'Avatar', 'C:\\Projects'],
    ['WindowsNT', 'C:/Projects/Avatar', 'Avatar', 'C:/Projects'],
    ['WindowsNT', 'C:\\Mixed/Folder\\Avatar', 'Avatar', 'C:\\Mixed/Folder'],
    ['WindowsNT', 'Avatar', 'Avatar', ''],
    ['Linux', '/home/me/Projects/Avatar', 'Avatar', '/home/me/Projects'],
    ['Linux', '/home/me/back\\slash', 'back\\slash', '/home/me'],
    ['Linux', 'Avatar', 'Avatar', ''],
    ['Linux', '/Avatar', 'Avatar', ''],
  ])('%s: %s has last segment %j and parent %j', (os, path, last, parent) => {
    expect(lastPathSegment(path, os)).toBe(last);
    expect(parentPath(path, os)).toBe(parent);
  });

  it('joins with the separator of the system', () => {
    expect(pathSeparator('WindowsNT')).toBe('\\');
    expect(pathSeparator('Linux')).toBe('/');
    expect(joinPath('C:\\Projects', 'New', 'WindowsNT')).toBe('C:\\Projects\\New');
    expect(joinPath('/home/me', 'New', 'Darwin')).toBe('/home/me/New');
  });
});

import { describe, expect, it } from 'vitest';
import { channelBuilds, existingInstalls } from './blenderBuilds';

describe('Blender builds and installs', () => {
  it('orders a channel by version, numbers as numbers, then newest upload, no time as 0', () => {
    const builds = [
      { version: '4.2.1', channel: 'Stable', uploadedAt: 10 },
      { version: '4.10.0', channel: 'Stable', uploadedAt: 5 },
      { version: '4.2.1', channel: 'Stable', uploadedAt: 20 },
      { version: '4.2.1', channel: 'Stable', uploadedAt: null },
      { version: '9.9.9', channel: 'Daily', uploadedAt: 1 },
    ];
    expect(channelBuilds(builds, 'Stable').map((b) => `${b.version}@${b.uploadedAt}`)).toEqual(['4.10.0@5', '4.2.1@20', '4.2.1@10', '4.2.1@null']);
    expect(channelBuilds(builds, 'UPBGE')).toEqual([]);
  });

  it('merges detected and scanned installs by path and leaves out installed versions', () => {
    const detected = [
      { version: '4.1', path: '/a' },
      { version: '3.6', path: '/b' },
      { version: '4.2', path: '/c' },
    ];
    const scanned = [
      { version: '4.1.1', path: '/a' },
      { version: '2.9', path: '/d' },
    ];
    expect(existingInstalls(detected, scanned, ['3.6'])).toEqual([
      { version: '4.1.1', path: '/a' },
      { version: '4.2', path: '/c' },
      { version: '2.9', path: '/d' },
    ]);
  });
});

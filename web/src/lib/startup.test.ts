import { describe, expect, it } from 'vitest';
import { readStartupInfo } from './startup';

describe('start-up information and shortcuts', () => {
  it('falls back field by field', () => {
    const info = readStartupInfo({ language: 'ja', osType: 'Plan9', version: 3, checkForUpdates: true, defaultUnityArguments: ['-a', 1] });
    expect(info).toMatchObject({
      language: 'ja',
      osType: 'WindowsNT',
      version: null,
      checkForUpdates: true,
      defaultUnityArguments: ['-a'],
      osInfo: 'unknown OS',
    });
    expect(readStartupInfo(undefined).language).toBe('en');
  });
});

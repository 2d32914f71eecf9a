// The start-up information the native side hands to the page.

export interface StartupInfo {
  language: string;
  version: string | null;
  orvandelVersion: string;
  commitHash: string | null;
  osType: 'WindowsNT' | 'Linux' | 'Darwin';
  arch: string;
  osInfo: string;
  webviewVersion: string;
  appData: string;
  defaultUnityArguments: string[];
  vpmHomeFolder: string;
  checkForUpdates: boolean;
  shouldInstallDeepLink: boolean;
}

export const FALLBACK_STARTUP_INFO: StartupInfo = {
  language: 'en',
  version: null,
  orvandelVersion: 'unknown',
  commitHash: null,
  osType: 'WindowsNT',
  arch: 'x86_64',
  osInfo: 'unknown OS',
  webviewVersion: 'unknown',
  appData: '',
  defaultUnityArguments: [],
  vpmHomeFolder: '',
  checkForUpdates: false,
  shouldInstallDeepLink: false,
};

/** The record given, field by field, with the fallback for what is missing or of the wrong type. */
export function readStartupInfo(raw: unknown): StartupInfo {
  const info: StartupInfo = { ...FALLBACK_STARTUP_INFO, defaultUnityArguments: [] };
  if (typeof raw !== 'object' || raw === null) return info;
  const r = raw as Record<string, unknown>;
  const out = info as unknown as Record<string, unknown>;
  for (const key of Object.keys(FALLBACK_STARTUP_INFO) as Array<keyof StartupInfo>) {
    const v = r[key];
    const fb = FALLBACK_STARTUP_INFO[key];
    if (key === 'defaultUnityArguments') {
      if (Array.isArray(v)) info.defaultUnityArguments = v.filter((x): x is string => typeof x === 'string');
    } else if (key === 'osType') {
      if (v === 'WindowsNT' || v === 'Linux' || v === 'Darwin') info.osType = v;
    } else if (fb === null ? typeof v === 'string' || v === null : typeof v === typeof fb) {
      out[key] = v;
    }
  }
  return info;
}

let cached: StartupInfo | null = null;
export function getStartupInfo(): StartupInfo {
  return (cached ??= readStartupInfo((globalThis as Record<string, unknown>).velmothGlobalInfo));
}

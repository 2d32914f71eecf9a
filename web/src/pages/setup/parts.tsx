// Pieces the setup pages share: the settings record the frame has loaded,
// the direct-install runs with their log box, and presenting failed reads.
import { useEffect, useRef, useState } from 'react';
import type { UseQueryResult } from '@tanstack/react-query';
import { callAsyncCommand, type LongRunningMethod } from '../../bridge/invoke';
import i18next from 'i18next';
import { errorMessage } from '../../lib/errors';
import { appendInstallLog } from '../../lib/setup';
import { useEnvironmentSettings, type EnvironmentSettings } from '../../ui/settingsControls';
import { toastThrownError } from '../../ui/toasts';

export const UNITY_VERSIONS_KEY = ['environmentUnityVersions'] as const;

/** The installed editors: [editor path, version, ...] entries. */
export interface UnityVersions {
  unity_paths: Array<[path: string, version: string, ...rest: unknown[]]>;
  recommended_version?: string | null;
}

export const BLENDER_INSTALLED_KEY = ['blenderVersionsInstalled'] as const;

/** The settings record; the frame shows a page's body only once it has arrived. */
export function useSetupSettings(): EnvironmentSettings {
  const { data } = useEnvironmentSettings();
  if (!data) throw new Error('the setup pages are shown once the settings are loaded');
  return data;
}

/** Presents a read that failed, once per failure. */
export function usePresentFailure(query: Pick<UseQueryResult, 'error'>) {
  const { error } = query;
  useEffect(() => {
    if (error) toastThrownError(error);
  }, [error]);
}

/**
 * A direct install over the channel protocol: its text lines kept in a log of
 * the newest 100 lines for as long as the page is shown. Leaving the page does
 * not cancel the command. `done` runs unless the install was cancelled.
 */
export function useInstallRun<A>(method: LongRunningMethod<A, string, unknown>, done: () => Promise<void> | void) {
  const [running, setRunning] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const busy = useRef(false);
  const start = async (args: A) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    try {
      const [, result] = callAsyncCommand(method, args, (line) => setLines((l) => appendInstallLog(l, String(line))));
      if ((await result) !== 'cancelled') await done();
    } catch (e) {
      // The log ends with the failure, not with the step that was under way.
      setLines((l) => appendInstallLog(l, `Install failed: ${errorMessage(e, (id, a) => i18next.t(id, a) as string)}`));
      toastThrownError(e);
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };
  return { running, lines, start };
}

/** The install's output, once it has a line: a scrolling monospace box that follows the newest line. */
export function InstallLogBox({ lines, label }: { lines: string[]; label: string }) {
  const box = useRef<HTMLPreElement>(null);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines]);
  if (lines.length === 0) return null;
  return (
    <pre
      ref={box}
      aria-label={label}
      data-install-log
      className="max-h-32 select-text overflow-auto whitespace-pre-wrap rounded-md border border-border bg-card/60 p-2 font-mono text-xs"
    >
      {lines.join('\n')}
    </pre>
  );
}

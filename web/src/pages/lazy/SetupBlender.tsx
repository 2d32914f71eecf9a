// The Blender setup page: the folders of managed versions and of the Blender
// Launcher, and adopting the Blender installs found on this machine.
import { useState } from 'react';
import { useQuery, useQueryClient, type QueryKey } from '@tanstack/react-query';
import { TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { getStartupInfo } from '../../lib/startup';
import { blenderVersionOfFolder, installsToOffer } from '../../lib/setup';
import { Button, Spinner } from '../../ui/dialogParts';
import { PathPicker, type PickResult } from '../../ui/settingsControls';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { BLENDER_INSTALLED_KEY, usePresentFailure } from '../setup/parts';

interface DetectedBlenderInstall {
  version: string;
  path: string;
}

const DETECTED_KEY = ['blenderDetectedSystemInstalls'] as const;

/** A folder picked with the plain folder picker; null when nothing usable was chosen. */
async function pickFolder(invalid: string): Promise<string | null> {
  const result = await commands.utilPickDirectory<PickResult>({ current: '' });
  if (result.type === 'InvalidSelection') toastError(invalid);
  return result.type === 'Successful' && result.new_path !== undefined ? result.new_path : null;
}

function FolderRow({
  caption,
  queryKey,
  read,
  store,
}: {
  caption: string;
  queryKey: QueryKey;
  read: () => Promise<string>;
  store: (dir: string | null) => Promise<string>;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const folder = useQuery({ queryKey, queryFn: read, initialData: '', refetchOnMount: 'always' });
  usePresentFailure(folder);
  const set = async (dir: string | null) => {
    client.setQueryData(queryKey, await store(dir));
    void client.invalidateQueries({ queryKey: DETECTED_KEY });
  };
  const pick = async () => {
    try {
      const dir = await pickFolder(t('general:toast:invalid directory'));
      if (dir !== null) await set(dir);
    } catch (e) {
      toastThrownError(e);
    }
  };
  return (
    <div className="flex flex-col gap-1.5">
      <p className="text-sm text-muted-foreground">{caption}</p>
      <PathPicker label={caption} path={folder.data} notFound="Not set" withOpen={false} onPick={() => void pick()} />
      {folder.data !== '' && (
        <div>
          <button type="button" className="rounded px-2 py-1 text-xs hover:bg-muted" onClick={() => set(null).catch(toastThrownError)}>
            Reset to default
          </button>
        </div>
      )}
    </div>
  );
}

export default function SetupBlender() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const detected = useQuery({
    queryKey: DETECTED_KEY,
    queryFn: () => commands.blenderDetectSystemInstalls<DetectedBlenderInstall[]>(),
    initialData: [],
    refetchOnMount: 'always',
  });
  const installed = useQuery({ queryKey: BLENDER_INSTALLED_KEY, queryFn: () => commands.blenderVersionsInstalled<string[]>() });
  usePresentFailure(detected);
  usePresentFailure(installed);
  const [adopting, setAdopting] = useState<string | null>(null);
  const adopt = async (version: string, sourcePath: string) => {
    setAdopting(sourcePath);
    try {
      await commands.blenderAdoptInstall({ version, sourcePath });
      void client.refetchQueries({ queryKey: DETECTED_KEY });
      void client.invalidateQueries({ queryKey: BLENDER_INSTALLED_KEY });
      toastSuccess("Blender copied into Orvandel's folder");
    } catch (e) {
      toastThrownError(e);
    } finally {
      setAdopting(null);
    }
  };
  const pointAt = async () => {
    try {
      const path = await pickFolder(t('general:toast:invalid directory'));
      if (path === null) return;
      const version = blenderVersionOfFolder(path, getStartupInfo().osType);
      if (version === null) toastError("Couldn't read a version from that folder name (e.g. “Blender 4.2”).");
      else await adopt(version, path);
    } catch (e) {
      toastThrownError(e);
    }
  };
  // Nothing is offered before the managed versions are known, so that none of them shows for a moment.
  const offered = installed.isPending ? [] : installsToOffer(detected.data, installed.data ?? []);
  return (
    <div className="flex flex-col gap-5" data-page="setupBlender">
      <p data-detect-text>
        Orvandel can use the Blender releases already on this machine, auto-detected from{' '}
        {getStartupInfo().osType === 'Linux'
          ? 'the usual install folders (/opt, your home folder, Steam, and the Blender Launcher folder below)'
          : 'the registry and known folders (Program Files, Steam, and the Blender Launcher folder below)'}
        . Found below: adopt one into the app&apos;s own folder if you&apos;d like (the original install is left untouched). You can also just skip and manage
        Blender from the Blender Database later.
      </p>
      <FolderRow
        caption="Downloaded or adopted versions land here, defaulting inside your shared ZIZevoDudadirEzevavaru data folder."
        queryKey={['blenderVersionsDir']}
        read={() => commands.blenderVersionsDirGet<string>()}
        store={(dir) => commands.blenderSetVersionsDir<string>({ dir })}
      />
      <FolderRow
        caption="Blender Launcher folder: only needed if it's installed somewhere other than the default below."
        queryKey={['blenderLauncherDir']}
        read={() => commands.blenderLauncherDirGet<string>()}
        store={(dir) => commands.blenderSetLauncherDir<string>({ dir })}
      />
      <div className="flex flex-col gap-2" data-blender-found>
        {offered.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            No Blender releases left to copy: none were found outside the app, or their versions are already in Orvandel&apos;s folder.
          </p>
        ) : (
          offered.map((d) => (
            <div key={d.path} className="flex items-center gap-3 rounded-lg bg-secondary/45 px-3 py-2">
              <TriangleAlert className="size-4 shrink-0 text-warning" aria-hidden />
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium">Blender {d.version}</div>
                <div className="truncate text-xs text-muted-foreground">{d.path}</div>
              </div>
              <Button disabled={adopting !== null} onClick={() => void adopt(d.version, d.path)}>
                {adopting === d.path ? (
                  <>
                    <Spinner />
                    Copying…
                  </>
                ) : (
                  'Copy into Orvandel folder'
                )}
              </Button>
            </div>
          ))
        )}
        <div className="flex items-center gap-3 rounded-lg border border-dashed border-border px-3 py-2">
          <span className="flex-1 text-sm">Don&apos;t see it?</span>
          {adopting !== null && (
            <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
              <Spinner className="size-3" />
              Copying {adopting}…
            </span>
          )}
          <Button disabled={adopting !== null} onClick={() => void pointAt()}>
            Point at an install manually
          </Button>
        </div>
      </div>
    </div>
  );
}

// The File menu's Blender dialogs: a new Blender project from a build that
// is downloaded for it, and adopting a Blender copy found on the system.
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import i18next from 'i18next';
import { commands } from '../bridge/invoke';
import { BLENDER_CHANNELS, channelBuilds, existingInstalls, type DetectedBlenderInstall } from '../lib/blenderBuilds';
import { relativeTime } from '../lib/format';
import { getStartupInfo } from '../lib/startup';
import { queryClient } from '../queryClient';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { Button, InlineError, Spinner } from './dialogParts';
import { startBlenderDownload, type AvailableBlenderBuild } from './jobStores';
import { toastSuccess, toastThrownError } from './toasts';

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function useAvailableBuilds() {
  return useQuery({
    queryKey: ['blenderVersionsAvailable'],
    queryFn: async () => list<AvailableBlenderBuild>(await commands.blenderVersionsAvailable({ force: false })),
  });
}

function useInstalledFolders() {
  return useQuery({
    queryKey: ['blenderVersionsInstalled'],
    queryFn: async () => list<string>(await commands.blenderVersionsInstalled()),
  });
}

function buildLabel(b: AvailableBlenderBuild): string {
  const parts = [b.version];
  if (b.branch) parts.push(b.branch);
  if (typeof b.uploadedAt === 'number') {
    const r = relativeTime(b.uploadedAt * 1000);
    parts.push(i18next.t(r.key, { count: r.count }));
  }
  return parts.join(' · ');
}

interface NewBlenderProject {
  build: AvailableBlenderBuild;
  name: string;
}

const row = 'grid grid-cols-[7rem_1fr] items-center gap-3';
const field = 'w-full rounded-md border border-border bg-transparent px-2 py-1.5 text-sm';

function NewBlenderProjectDialog({ dialog }: { dialog: DialogController<NewBlenderProject> }) {
  const { t } = useTranslation();
  const [channel, setChannel] = useState<string>('Stable');
  const [picked, setPicked] = useState<string | null>(null);
  const [name, setName] = useState('');
  const available = useAvailableBuilds();
  const builds = channelBuilds(available.data ?? [], channel);
  const build = builds.find((b) => b.folder === picked) ?? builds[0];

  let versionRow;
  if (available.isPending) {
    versionRow = (
      <span className="flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner /> {t('general:loading...')}
      </span>
    );
  } else if (available.isError) {
    versionRow = <InlineError prefix={t('create blender project:error:builds')} error={available.error} />;
  } else if (builds.length === 0) {
    versionRow = <span className="text-sm text-muted-foreground">{t('create blender project:no builds')}</span>;
  } else {
    versionRow = (
      <select className={field} value={build?.folder} onChange={(e) => setPicked(e.target.value)} aria-label={t('create blender project:label:version')}>
        {builds.map((b) => (
          <option key={b.folder} value={b.folder}>
            {buildLabel(b)}
          </option>
        ))}
      </select>
    );
  }

  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('create blender project:title')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3">
        <label className={row}>
          <span className="text-sm">{t('create blender project:label:channel')}</span>
          <select
            className={field}
            value={channel}
            onChange={(e) => {
              setChannel(e.target.value);
              setPicked(null);
            }}
          >
            {BLENDER_CHANNELS.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <div className={row}>
          <span className="text-sm">{t('create blender project:label:version')}</span>
          <div className="min-w-0">{versionRow}</div>
        </div>
        <label className={row}>
          <span className="text-sm">{t('create blender project:label:name')}</span>
          <input className={field} value={name} placeholder={t('create blender project:placeholder:name')} onChange={(e) => setName(e.target.value)} />
        </label>
        <p className="text-sm text-muted-foreground">{t('create blender project:description')}</p>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={!build || dialog.closing} onClick={() => build && dialog.close({ build, name })}>
          {t('projects:button:create')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** File > New > Blender Project: the dialog, then the download and naming in the background. */
export async function openNewBlenderProject(): Promise<void> {
  const answer = await openSingleDialog(NewBlenderProjectDialog, {});
  if (!answer) return;
  const { build } = answer;
  const name = answer.name.trim();
  // Download failures are presented by the job store.
  if (!(await startBlenderDownload(build))) return;
  try {
    const installed = list<string>(await commands.blenderVersionsInstalled());
    if (!installed.includes(build.folder)) return;
    if (name) {
      await commands.blenderVersionMetaSet({ folder: build.folder, name, category: null });
      void queryClient.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
    }
    toastSuccess(i18next.t('create blender project:toast:ready', { name: name || 'Blender' }), 'insert');
  } catch (e) {
    toastThrownError(e);
  }
}

/** The Blender copies found outside the program, each with its Adopt button; `installed` are the managed folders. */
export function ExistingBlenderInstalls({ installed }: { installed: readonly string[] }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const detected = useQuery({
    queryKey: ['blenderDetectSystemInstalls'],
    queryFn: async () => list<DetectedBlenderInstall>(await commands.blenderDetectSystemInstalls()),
  });
  const [scan, setScan] = useState<{ installs: DetectedBlenderInstall[]; truncated: boolean } | null>(null);
  const [scanning, setScanning] = useState(false);
  const [adopting, setAdopting] = useState<string | null>(null);
  const entries = existingInstalls(detected.data ?? [], scan?.installs ?? [], installed);

  const scanAll = async () => {
    setScanning(true);
    try {
      const r = await commands.blenderScanAllDrives<{ installs?: unknown; truncated?: unknown }>({ roots: null });
      setScan({ installs: list<DetectedBlenderInstall>(r?.installs), truncated: r?.truncated === true });
    } catch (e) {
      toastThrownError(e);
    } finally {
      setScanning(false);
    }
  };
  const adopt = async (d: DetectedBlenderInstall) => {
    if (adopting) return;
    setAdopting(d.path);
    try {
      await commands.blenderAdoptInstall({ version: d.version, sourcePath: d.path });
      void client.invalidateQueries({ queryKey: ['blenderVersionsInstalled'] });
      void client.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
      void detected.refetch();
      toastSuccess(t('installs:blender:toast:adopted'));
    } catch (e) {
      toastThrownError(e);
    } finally {
      setAdopting(null);
    }
  };

  let body;
  if (entries.length > 0) {
    body = (
      <ul className="flex flex-col gap-2">
        {entries.map((d) => (
          <li key={d.path} className="flex items-center gap-3 rounded-md border border-border p-2">
            <div className="min-w-0 flex-1">
              <div className="text-sm font-medium">{t('installs:blender:label:blender version', { version: d.version })}</div>
              <div className="truncate font-mono text-xs text-muted-foreground" title={d.path}>
                {d.path}
              </div>
            </div>
            <Button disabled={adopting === d.path} onClick={() => void adopt(d)}>
              {adopting === d.path ? (
                <>
                  <Spinner /> {t('installs:blender:existing:copying')}
                </>
              ) : (
                t('installs:blender:existing:button:adopt')
              )}
            </Button>
          </li>
        ))}
      </ul>
    );
  } else if (scanning) {
    body = null;
  } else if (detected.isPending) {
    body = <p className="text-sm text-muted-foreground">{t('installs:blender:existing:looking')}</p>;
  } else {
    body = (
      <>
        {detected.isError && <InlineError prefix={t('installs:blender:existing:error:detect')} error={detected.error} />}
        <p className="text-sm text-muted-foreground">{t('installs:blender:existing:empty state')}</p>
      </>
    );
  }

  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-start gap-3 rounded-md bg-muted p-3">
        <p className="flex-1 text-sm">
          {t(getStartupInfo().osType === 'Linux' ? 'installs:blender:existing:description linux' : 'installs:blender:existing:description')}
        </p>
        <Button disabled={scanning} onClick={() => void scanAll()}>
          {scanning ? (
            <>
              <Spinner /> {t('installs:blender:existing:scanning')}
            </>
          ) : (
            t('installs:blender:existing:button:scan all drives')
          )}
        </Button>
      </div>
      {scan?.truncated && <p className="text-sm text-amber-600">{t('installs:blender:existing:scan truncated', { foundCount: scan.installs.length })}</p>}
      {body}
    </div>
  );
}

function AddExistingBlenderDialog({ dialog }: { dialog: DialogController<void> }) {
  const { t } = useTranslation();
  const installed = useInstalledFolders();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('create blender project:existing:title')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 h-96 overflow-auto">
        {installed.isError && (
          <div className="mb-3">
            <InlineError prefix={t('create blender project:existing:error:installed')} error={installed.error} />
          </div>
        )}
        <ExistingBlenderInstalls installed={installed.data ?? []} />
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close()}>{t('general:button:close')}</Button>
      </DialogFooter>
    </>
  );
}

/** File > Add > Existing Blender Project. */
export async function openAddExistingBlender(): Promise<void> {
  await openSingleDialog(AddExistingBlenderDialog, {});
}

// The page that manages one Blender version: the header with its copy,
// template, backup and settings-file actions, and the Settings and Info tabs.
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Archive, ArrowLeft, ChevronDown, Copy, Download, FolderOpen, LayoutTemplate, MoreHorizontal, Save, Upload } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import { shownField } from '../../../lib/blenderManage';
import type { BlenderInstalledVersion } from '../../../lib/blenderVersions';
import { startBlenderVersionBackupFlow } from '../../../ui/backup/flows';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { FloatingMenu, MenuItem, useMenuAt } from '../../../ui/widgets';
import { ActivityStack } from '../ActivityStack';
import { BlenderMark } from '../BlenderMark';
import { useVersionThemes } from '../VersionCells';
import { openDuplicateVersion } from '../VersionDialogs';
import { InfoTab } from './InfoTab';
import { SettingsTab } from './SettingsTab';
import { ORANGE, useBlenderLibrary, useEnabledAddons, useThemeSamples } from './shared';
import { openApplyTemplate, openSaveTemplate } from './TemplateDialogs';

const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

type Tab = 'settings' | 'info';

function anchorBelow(e: React.MouseEvent<HTMLElement>) {
  const r = e.currentTarget.getBoundingClientRect();
  return { clientX: r.left, clientY: r.bottom + 4, preventDefault: () => {} };
}

function CopySettingsButton({ folder, others }: { folder: string; others: readonly BlenderInstalledVersion[] }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const m = useMenuAt();
  const none = others.length === 0;
  const copy = async (from: string) => {
    m.close();
    try {
      await commands.blenderVersionCopySettings({ from, to: folder });
    } catch (e) {
      toastThrownError(e);
      return;
    }
    await Promise.all([
      client.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] }),
      client.invalidateQueries({ queryKey: ['blenderVersionThemes'] }),
    ]);
    toastSuccess(t('blender:manage version:toast:settings copied'));
  };
  return (
    <>
      <span title={none ? t('blender:manage version:tooltip:no other versions') : undefined}>
        <button
          type="button"
          disabled={none}
          className="inline-flex h-8 items-center gap-1 rounded-md px-3 text-sm font-medium text-white disabled:opacity-50"
          style={{ background: ORANGE }}
          onClick={(e) => m.open(anchorBelow(e))}
        >
          {t('blender:manage version:button:copy settings from')} <ChevronDown size={14} />
        </button>
      </span>
      {m.at && (
        <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label={t('blender:manage version:button:copy settings from')}>
          {others.map((o) => (
            <MenuItem key={o.folder} label={`${o.name} (${o.version})`} onClick={() => void copy(o.folder)} />
          ))}
        </FloatingMenu>
      )}
    </>
  );
}

function MoreActions({ folder, version, name }: { folder: string; version: BlenderInstalledVersion | undefined; name: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const m = useMenuAt();
  const label = t('blender:manage version:aria:more actions');
  const act = (f: () => unknown) => () => {
    m.close();
    void Promise.resolve().then(f).catch(toastThrownError);
  };
  const exportSettings = async () => {
    if (await commands.blenderVersionExportSettings({ folder })) toastSuccess(t('blender:manage version:toast:settings exported'));
  };
  const importSettings = async () => {
    if (!(await commands.blenderVersionImportSettings({ folder }))) return;
    await Promise.all([
      client.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] }),
      client.invalidateQueries({ queryKey: ['blenderVersionThemes'] }),
    ]);
    toastSuccess(t('blender:manage version:toast:settings imported'));
  };
  return (
    <>
      <button
        type="button"
        aria-label={label}
        title={label}
        className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted"
        onClick={(e) => m.open(anchorBelow(e))}
      >
        <MoreHorizontal size={16} />
      </button>
      {m.at && (
        <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label={label}>
          {version && (
            <MenuItem
              icon={<FolderOpen />}
              label={t('blender:manage version:menuitem:open project directory')}
              onClick={act(() => commands.utilOpen({ path: version.path, ifNotExists: 'ErrorIfNotExists' }))}
            />
          )}
          <MenuItem
            icon={<Copy />}
            label={t('blender:manage version:menuitem:copy version')}
            onClick={act(() => openDuplicateVersion({ ...version, folder, name }))}
          />
          <MenuItem icon={<Archive />} label={t('projects:backup')} onClick={act(() => startBlenderVersionBackupFlow(folder, name))} />
          <MenuItem icon={<Save />} label={t('projects:menuitem:save as template')} onClick={act(() => openSaveTemplate(folder, name))} />
          <MenuItem
            icon={<LayoutTemplate />}
            label={t('blender:manage version:menuitem:apply template')}
            onClick={act(() => openApplyTemplate(folder, name))}
          />
          <MenuItem icon={<Upload />} label={t('blender:manage version:menuitem:export settings')} onClick={act(exportSettings)} />
          <MenuItem icon={<Download />} label={t('blender:manage version:menuitem:import settings')} onClick={act(importSettings)} />
        </FloatingMenu>
      )}
    </>
  );
}

function ManageBody({ folder }: { folder: string }) {
  const { t } = useTranslation();
  const list = useQuery({
    queryKey: ['blenderInstalledVersionsDetailed'],
    queryFn: async () => asList<BlenderInstalledVersion>(await commands.blenderInstalledVersionsDetailed()),
    staleTime: 0,
    refetchOnMount: 'always',
  }).data;
  const versions = list ?? [];
  const version = versions.find((v) => v.folder === folder);
  const others = versions.filter((v) => v.folder !== folder);
  const library = useBlenderLibrary();
  const { themes } = useVersionThemes();
  const enabledAddons = useEnabledAddons();
  const samples = useThemeSamples(library.items.filter((i) => i.kind === 'theme'));
  const [nameTyped, setNameTyped] = useState<string | undefined>(undefined);
  const [subtitleTyped, setSubtitleTyped] = useState<string | undefined>(undefined);
  const [tab, setTab] = useState<Tab>('settings');
  const name = shownField(nameTyped, version?.name, 'Blender');
  const subtitle = shownField(subtitleTyped, version?.subtitle);

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 px-6 pb-4 pt-4" data-page="blenderManage" data-folder={folder}>
      <header className="flex flex-wrap items-center gap-3">
        <button
          type="button"
          title={t('blender:manage version:tooltip:back')}
          aria-label={t('blender:manage version:tooltip:back')}
          className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted"
          onClick={() => window.history.back()}
        >
          <ArrowLeft size={18} />
        </button>
        <BlenderMark className="size-7 text-orange-500" />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h1
              className="truncate text-2xl font-bold"
              data-title
              style={{ backgroundImage: ORANGE, WebkitBackgroundClip: 'text', backgroundClip: 'text', color: 'transparent' }}
            >
              {name}
            </h1>
            {version && (
              <span data-version-pill className="rounded-full border border-border px-2 text-xs text-muted-foreground">
                {`${version.version} · ${version.channel}`}
              </span>
            )}
          </div>
          {subtitle !== '' && (
            <p data-subtitle className="truncate text-sm text-muted-foreground">
              {subtitle}
            </p>
          )}
        </div>
        <CopySettingsButton folder={folder} others={others} />
        <MoreActions folder={folder} version={version} name={name} />
      </header>
      <div role="tablist" className="flex gap-1">
        {(['settings', 'info'] as const).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={tab === id}
            className={`inline-flex h-8 items-center rounded-md px-3 text-sm font-medium ${tab === id ? 'text-white' : 'hover:bg-muted'}`}
            style={tab === id ? { background: ORANGE } : undefined}
            onClick={() => setTab(id)}
          >
            {t(`blender:manage version:tab:${id}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" data-panel={tab} className="min-h-0 flex-1 overflow-auto">
        {tab === 'settings' ? (
          <SettingsTab
            folder={folder}
            version={version}
            fields={{
              name,
              setName: setNameTyped,
              subtitle,
              setSubtitle: setSubtitleTyped,
              settle: (field, text) => (field === 'name' ? setNameTyped : setSubtitleTyped)((now) => (now === text ? undefined : now)),
            }}
            library={library.items}
            libraryPending={library.pending}
            storedTheme={themes.get(folder)}
            enabledAddons={enabledAddons}
            samples={samples}
          />
        ) : (
          <InfoTab folder={folder} version={version} library={library.items} />
        )}
      </div>
      <ActivityStack />
    </div>
  );
}

/** The page; another folder starts afresh, on the Settings tab with no local edits. */
export function ManagePage({ folder }: { folder: string }) {
  return <ManageBody key={folder} folder={folder} />;
}

// The Settings tab of the Blender manage page: the name, the advanced
// configuration, the theme, the shared add-ons and the startup scripts.
// Every change is saved when made; a failed save is presented and the
// typed text stays.
import { useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, FileCode, FolderOpen, Trash2, X } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import {
  type BlenderLibraryItem,
  type BlenderThemeSample,
  filterByName,
  LAUNCH_PRESETS,
  launchArgsToSave,
  scriptName,
  sortAddons,
  subtitleToSave,
  withPreset,
} from '../../../lib/blenderManage';
import { BLENDER_CATEGORIES, type BlenderInstalledVersion } from '../../../lib/blenderVersions';
import { getRouter } from '../../../navigation';
import { Autocomplete } from '../../../ui/Autocomplete';
import { Spinner } from '../../../ui/dialogParts';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { BLENDER_PLAIN_TEXTS } from '../texts';
import { CompatBadge, deleteLibraryItem, ORANGE, ThemeSwatch } from './shared';

const FIELD = 'h-9 rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring';
const NONE = '\u2205';

export interface SettingsFields {
  name: string;
  setName: (text: string) => void;
  subtitle: string;
  setSubtitle: (text: string) => void;
  /** After a save of `text`: the field shows the stored value again unless typed on since. */
  settle: (field: 'name' | 'subtitle', text: string) => void;
}

interface Props {
  folder: string;
  version: BlenderInstalledVersion | undefined;
  fields: SettingsFields;
  library: readonly BlenderLibraryItem[];
  libraryPending: boolean;
  storedTheme: string | undefined;
  enabledAddons: readonly string[];
  samples: Record<string, BlenderThemeSample | null>;
}

function useSave() {
  const client = useQueryClient();
  return async (call: () => Promise<unknown>): Promise<boolean> => {
    try {
      await call();
    } catch (e) {
      toastThrownError(e);
      return false;
    }
    await client.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
    return true;
  };
}

function Heading({ title, note, action }: { title: ReactNode; note?: ReactNode; action?: ReactNode }) {
  return (
    <div className="mb-2 flex flex-wrap items-end gap-2">
      <div className="min-w-0 flex-1">
        <h3 className="text-sm font-semibold">{title}</h3>
        {note && <p className="text-xs text-muted-foreground">{note}</p>}
      </div>
      {action}
    </div>
  );
}

function SmallButton({ children, ...rest }: React.ComponentProps<'button'>) {
  return (
    <button
      type="button"
      className="inline-flex h-7 items-center gap-1 rounded-md border border-border px-2 text-xs hover:bg-muted disabled:opacity-50"
      {...rest}
    >
      {children}
    </button>
  );
}

function Collapsible({ label, children, id }: { label: ReactNode; children: ReactNode; id: string }) {
  const [open, setOpen] = useState(false);
  return (
    <div data-collapsible={id}>
      <button
        type="button"
        aria-expanded={open}
        className="flex items-center gap-1 rounded px-1 py-1 text-sm font-medium hover:bg-muted"
        onClick={() => setOpen(!open)}
      >
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        {label}
      </button>
      {open && <div className="mt-1 flex flex-col gap-2 pl-1">{children}</div>}
    </div>
  );
}

function DeleteButton({ item }: { item: BlenderLibraryItem }) {
  const { t } = useTranslation();
  const label = t('blender:manage version:tooltip:delete named', { name: item.name });
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className="inline-flex size-6 items-center justify-center rounded hover:bg-destructive/15 hover:text-destructive"
      onClick={() => void deleteLibraryItem(item, t)}
    >
      <Trash2 size={14} />
    </button>
  );
}

function NameAndAdvanced({ folder, version, fields }: Pick<Props, 'folder' | 'version' | 'fields'>) {
  const { t } = useTranslation();
  const save = useSave();
  const [launchTyped, setLaunchTyped] = useState<string | undefined>(undefined);
  const launch = launchTyped ?? version?.launchArgs ?? '';
  const category = version?.category ?? null;
  // A saved text gives way to the stored one, so a later change made elsewhere shows.
  const saveLaunch = async (text: string) => {
    if (await save(() => commands.blenderVersionSetLaunchArgs({ folder, launchArgs: launchArgsToSave(text) })))
      setLaunchTyped((now) => (now === text ? undefined : now));
  };
  const channel = version ? `${version.channel || t('installs:blender:channel:custom')}${version.branch ? ` (${version.branch})` : ''}` : '-';
  return (
    <>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">{t('general:name')}</span>
        <input
          className={`${FIELD} w-[14rem]`}
          value={fields.name}
          placeholder={t('blender:manage version:field:name placeholder')}
          onChange={(e) => fields.setName(e.target.value)}
          onBlur={() => {
            const shown = fields.name;
            void save(() => commands.blenderVersionMetaSet({ folder, name: shown, category })).then((ok) => ok && fields.settle('name', shown));
          }}
        />
      </label>
      <Collapsible id="advanced" label={t('blender:manage version:section:advanced configuration')}>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t('blender:manage version:field:subtitle')}</span>
          <input
            className={`${FIELD} w-[18rem]`}
            value={fields.subtitle}
            placeholder={t('blender:manage version:field:subtitle placeholder')}
            onChange={(e) => fields.setSubtitle(e.target.value)}
            onBlur={() => {
              const shown = fields.subtitle;
              void save(() => commands.blenderVersionSetSubtitle({ folder, subtitle: subtitleToSave(shown) })).then(
                (ok) => ok && fields.settle('subtitle', shown),
              );
            }}
          />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t('projects:type')}</span>
          <select
            className={`${FIELD} w-[14rem]`}
            value={category ?? ''}
            onChange={(e) => {
              const next = e.target.value === '' ? null : e.target.value;
              void save(() => commands.blenderVersionMetaSet({ folder, name: fields.name, category: next }));
            }}
          >
            <option value="">{BLENDER_PLAIN_TEXTS.notSet}</option>
            {BLENDER_CATEGORIES.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <div className="flex flex-col gap-1 text-sm">
          <span>{t('blender:manage version:field:channel')}</span>
          <span data-channel className="text-muted-foreground">
            {channel}
          </span>
        </div>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t('blender:manage version:field:launch arguments')}</span>
          <input
            className={`${FIELD} w-full font-mono`}
            value={launch}
            placeholder={t('blender:manage version:field:launch arguments placeholder')}
            onChange={(e) => setLaunchTyped(e.target.value)}
            onBlur={() => void saveLaunch(launch)}
          />
        </label>
        <div className="flex flex-wrap gap-1.5">
          {LAUNCH_PRESETS.map((p) => (
            <SmallButton
              key={p.id}
              title={t(`blender:manage version:preset:${p.id}:title`)}
              onClick={() => {
                const next = withPreset(launch, p.flag);
                setLaunchTyped(next);
                void saveLaunch(next);
              }}
            >
              {t(`blender:manage version:preset:${p.id}:label`)}
            </SmallButton>
          ))}
        </div>
      </Collapsible>
    </>
  );
}

function ThemeSection({ folder, version, library, storedTheme, samples }: Pick<Props, 'folder' | 'version' | 'library' | 'storedTheme' | 'samples'>) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const themes = library.filter((i) => i.kind === 'theme');
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  const [typed, setTyped] = useState<string | undefined>(undefined);
  const [filter, setFilter] = useState('');
  const current = chosen ?? storedTheme ?? '';
  const noneLabel = t('blender:manage version:theme:none');
  const options = [
    { value: NONE, label: noneLabel, displayLabel: noneLabel, keywords: [noneLabel] },
    ...themes.map((th) => ({
      value: th.id,
      displayLabel: th.name,
      keywords: [th.name],
      label: (
        <span className="flex items-center gap-2" data-theme-option={th.id}>
          <ThemeSwatch sample={samples[th.id]} />
          <span>{th.name}</span>
          <span className="text-xs text-muted-foreground">v{th.version}</span>
        </span>
      ),
    })),
  ];
  const choose = async (value: string) => {
    const themeId = value === NONE ? null : value;
    setTyped(undefined);
    setChosen(themeId ?? '');
    try {
      await commands.blenderVersionThemeSet({ versionFolder: folder, themeId });
    } catch (e) {
      setChosen(undefined);
      toastThrownError(e);
      return;
    }
    void client.invalidateQueries({ queryKey: ['blenderVersionThemes'] });
    toastSuccess(t('blender:manage version:toast:theme saved'));
  };
  const shown = themes.filter((th) => th.name.toLowerCase().includes(filter.toLowerCase()));
  return (
    <section data-section="theme">
      <Heading
        title={t('blender:manage version:section:theme')}
        note={t('blender:manage version:section:theme applies silently')}
        action={
          <SmallButton onClick={() => void commands.blenderOpenLibraryFolder({ kind: 'themes' }).catch(toastThrownError)}>
            <FolderOpen size={14} /> {t('blender:manage version:button:open themes folder')}
          </SmallButton>
        }
      />
      <div className="flex items-center gap-2">
        <ThemeSwatch sample={current ? samples[current] : null} />
        <Autocomplete
          className="w-[16rem]"
          aria-label={t('blender:manage version:section:theme')}
          placeholder={t('blender:manage version:search themes placeholder')}
          options={options}
          value={typed ?? (current === '' ? NONE : current)}
          onChange={(next) => {
            if (options.some((o) => o.value === next)) void choose(next);
            else setTyped(next);
          }}
        />
      </div>
      {themes.length > 0 && (
        <div className="mt-2">
          <Collapsible id="themes" label={t('blender:manage version:manage installed themes', { count: themes.length })}>
            <input
              className={`${FIELD} h-8 w-[16rem] focus-visible:ring-orange-500`}
              placeholder={t('blender:manage version:filter themes placeholder')}
              aria-label={t('blender:manage version:filter themes placeholder')}
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            <ul className="max-h-[10rem] overflow-auto rounded-md border border-border">
              {shown.map((th) => (
                <li key={th.id} data-theme-row={th.id} className="flex items-center gap-2 px-2 py-1 text-sm">
                  <ThemeSwatch sample={samples[th.id]} />
                  <span className="min-w-0 flex-1 truncate">{th.name}</span>
                  <span className="text-xs text-muted-foreground">v{th.version}</span>
                  <CompatBadge current={version?.version} item={th} />
                  <DeleteButton item={th} />
                </li>
              ))}
            </ul>
          </Collapsible>
        </div>
      )}
    </section>
  );
}

function AddonsSection({ version, library, enabledAddons }: Pick<Props, 'version' | 'library' | 'enabledAddons'>) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [filter, setFilter] = useState('');
  const enabled = new Set(enabledAddons);
  const addons = library.filter((i) => i.kind === 'add-on');
  const ordered = filterByName(sortAddons(addons, enabled), filter);
  const onCount = addons.filter((a) => enabled.has(a.id)).length;
  const toggle = async (item: BlenderLibraryItem) => {
    try {
      await commands.blenderAddonSet({ extensionId: item.id, enabled: !enabled.has(item.id) });
    } catch (e) {
      toastThrownError(e);
      return;
    }
    await Promise.all([client.invalidateQueries({ queryKey: ['blenderAddons'] }), client.invalidateQueries({ queryKey: ['blenderExtensionsInstalled'] })]);
  };
  return (
    <section data-section="add-ons">
      <Heading
        title={t('blender:manage version:section:add-ons')}
        note={t('blender:manage version:section:add-ons shared')}
        action={
          <SmallButton onClick={() => void commands.blenderOpenLibraryFolder({ kind: 'addons' }).catch(toastThrownError)}>
            <FolderOpen size={14} /> {t('blender:manage version:button:open addons folder')}
          </SmallButton>
        }
      />
      {addons.length === 0 ? (
        <div data-empty="add-ons" className="flex flex-col items-start gap-2 rounded-md border border-dashed border-border p-3 text-sm text-muted-foreground">
          {t('blender:manage version:empty:no addons')}
          <SmallButton onClick={() => void getRouter().navigate({ to: '/content', search: { tab: 'blender' } as never })}>
            {t('blender:manage version:button:browse blender database')}
          </SmallButton>
        </div>
      ) : (
        <>
          <div className="mb-1 flex flex-wrap gap-1" data-enabled-addons>
            {addons
              .filter((a) => enabled.has(a.id))
              .map((a) => (
                <span key={a.id} data-addon-pill={a.id} className="rounded-full bg-orange-500/15 px-2 text-xs text-orange-500">
                  {a.name}
                </span>
              ))}
          </div>
          <Collapsible id="add-ons" label={t('blender:manage version:manage addons', { count: addons.length, enabled: onCount })}>
            <input
              className={`${FIELD} h-8 w-[16rem]`}
              placeholder={t('blender:manage version:filter addons placeholder')}
              aria-label={t('blender:manage version:filter addons placeholder')}
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            <ul className="max-h-[18rem] overflow-auto rounded-md border border-border">
              {ordered.length === 0 && <li className="px-2 py-2 text-sm text-muted-foreground">{t('blender:manage version:no addons match', { filter })}</li>}
              {ordered.map((a) => {
                const on = enabled.has(a.id);
                return (
                  <li key={a.id} data-addon-row={a.id} className="flex items-center gap-2 px-2 py-1 text-sm">
                    <button
                      type="button"
                      aria-pressed={on}
                      className={`h-6 w-20 rounded-md text-xs font-medium ${on ? 'text-white' : 'border border-border hover:bg-muted'}`}
                      style={on ? { background: ORANGE } : undefined}
                      onClick={() => void toggle(a)}
                    >
                      {t(on ? 'blender:manage version:enabled' : 'blender:manage version:disabled')}
                    </button>
                    <span className="min-w-0 flex-1 truncate">{a.name}</span>
                    <span className="text-xs text-muted-foreground">v{a.version}</span>
                    <CompatBadge current={version?.version} item={a} />
                    <DeleteButton item={a} />
                  </li>
                );
              })}
            </ul>
          </Collapsible>
        </>
      )}
    </section>
  );
}

function ScriptsSection({ folder, version }: Pick<Props, 'folder' | 'version'>) {
  const { t } = useTranslation();
  const save = useSave();
  const scripts = version?.startupScripts ?? [];
  const add = async () => {
    let path: unknown;
    try {
      path = await commands.blenderVersionPickStartupScript();
    } catch (e) {
      toastThrownError(e);
      return;
    }
    if (typeof path === 'string' && path !== '') await save(() => commands.blenderVersionAddStartupScript({ folder, path }));
  };
  return (
    <section data-section="startup scripts">
      <Heading
        title={t('blender:manage version:section:startup scripts')}
        note={t('blender:manage version:section:startup scripts description')}
        action={
          <SmallButton onClick={() => void add()}>
            <FileCode size={14} /> {t('blender:manage version:button:add script')}
          </SmallButton>
        }
      />
      {scripts.length === 0 ? (
        <p data-empty="startup scripts" className="text-sm text-muted-foreground">
          {t('blender:manage version:empty:no startup scripts')}
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {scripts.map((path) => {
            const name = scriptName(path);
            const label = t('blender:manage version:tooltip:remove named', { name });
            return (
              <li key={path} data-script={path} className="flex items-center gap-2 rounded-md border border-border px-2 py-1">
                <span title={path} className="min-w-0 flex-1 truncate font-mono text-sm">
                  {name}
                </span>
                <button
                  type="button"
                  title={label}
                  aria-label={label}
                  className="inline-flex size-6 items-center justify-center rounded hover:bg-muted"
                  onClick={() => void save(() => commands.blenderVersionRemoveStartupScript({ folder, path }))}
                >
                  <X size={14} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function SettingsTab(props: Props) {
  const { t } = useTranslation();
  return (
    <div className="flex max-w-3xl flex-col gap-5 pb-6">
      <NameAndAdvanced folder={props.folder} version={props.version} fields={props.fields} />
      {props.libraryPending && (
        <div className="flex items-center gap-2 text-sm text-muted-foreground" data-refreshing-library>
          <Spinner /> {t('blender:manage version:refreshing library')}
        </div>
      )}
      <ThemeSection folder={props.folder} version={props.version} library={props.library} storedTheme={props.storedTheme} samples={props.samples} />
      <AddonsSection version={props.version} library={props.library} enabledAddons={props.enabledAddons} />
      <ScriptsSection folder={props.folder} version={props.version} />
    </div>
  );
}

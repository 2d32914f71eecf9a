// The customization settings: language and theme, the installed themes, the
// preview of font, text size and corners, compact mode, tooltips, sounds, the
// status colours and Library mode.
import { useEffect, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { CircleAlert, FolderArchive, FolderOpen, FolderPlus, LayoutGrid, Palette, SwatchBook, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import {
  baseThemeOf,
  colourToCommit,
  entryName,
  FIELD_CHOICES,
  isDirty,
  isOverridden,
  previewWith,
  resetToBase,
  shownChoice,
  STATUS_ROWS,
  statusRowColour,
  themeTexts,
  type TextField,
} from '../../lib/customization';
import { setOptimistic } from '../../lib/optimistic';
import { DARK_MODE, themeChoices, themeKeyOf, type CustomTheme, type InstalledThemeEntry, type ThemeManifest } from '../../lib/theme';
import { LanguageSelect, saveCustomTheme, SettingRow, ThemePicker, useCustomTheme, useInstalledThemes } from '../../ui/appearanceControls';
import { Button } from '../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { usePersistedBoolean } from '../../ui/persisted';
import { BooleanPreferenceToggle, CompactToggle, SectionHeader, SettingsCard, Switch } from '../../ui/settingsControls';
import { applyTheme, refreshInstalledThemes, setThemePreview } from '../../ui/themeEngine';
import { toastSuccess, toastThrownError } from '../../ui/toasts';

const A = 'settings:customization:appearance';
const GLASS_KEY = ['windowGlass'] as const;
const STATUS_COLOURS_KEY = ['environmentStatusColorsGet'] as const;
const LIBRARY_MODE_KEY = ['environmentGetLibraryModeEnabled'] as const;
const SELECT = 'w-[12rem] rounded-md border border-input bg-card px-2 py-1.5 text-sm';

/** Showing this page turns the window glass off. */
function useGlassOff() {
  const client = useQueryClient();
  const { data } = useQuery({ queryKey: GLASS_KEY, queryFn: () => commands.environmentWindowGlass<number>(), staleTime: 0 });
  useEffect(() => {
    if (data === undefined || data === 0) return;
    client.setQueryData(GLASS_KEY, 0);
    commands.environmentSetWindowGlass({ value: 0 }).catch((e: unknown) => {
      console.error('could not turn the window glass off', e);
      toastThrownError(e);
      void client.invalidateQueries({ queryKey: GLASS_KEY });
    });
  }, [client, data]);
}

function RemoveThemeDialog({ name, dialog }: { name: string; dialog: DialogController<boolean> }) {
  const main = useRef<HTMLButtonElement>(null);
  // The dialog puts the focus on its first control: move it to the main button so that Enter confirms.
  useEffect(() => {
    const timer = setTimeout(() => main.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div data-remove-theme-dialog>
      <DialogHeader>
        <DialogTitle>{themeTexts.removeTitle(name)}</DialogTitle>
        <DialogDescription>
          Deletes the theme from your themes folder. If it&apos;s the theme you&apos;re using, Orvandel switches to Dark Mode. You can install it again later
          from its .zip.
        </DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>Cancel</Button>
        <Button variant="destructive" ref={main} onClick={() => dialog.close(true)}>
          Remove
        </Button>
      </DialogFooter>
    </div>
  );
}

function InstalledThemes({ shownKey, onChosen }: { shownKey: string; onChosen: (theme: CustomTheme | null, success?: string) => Promise<void> }) {
  const entries = useInstalledThemes();
  const [busy, setBusy] = useState(false);
  const install = async (folder: boolean) => {
    let source: string | null;
    try {
      source = await commands.themesPickSource<string | null>({ folder });
    } catch (e) {
      toastThrownError(e);
      return;
    }
    if (!source) return;
    setBusy(true);
    try {
      const manifest = await commands.themesInstall<ThemeManifest | null>({ source });
      const listed = await refreshInstalledThemes();
      const choice = themeChoices(listed).find((c) => c.key === manifest?.id);
      if (choice) await onChosen({ ...choice.theme }, themeTexts.installed(choice.name));
    } catch (e) {
      toastThrownError(e);
    } finally {
      setBusy(false);
    }
  };
  const remove = async (entry: InstalledThemeEntry) => {
    const name = entryName(entry);
    if ((await openSingleDialog(RemoveThemeDialog, { name })) !== true) return;
    try {
      await commands.themesRemove({ id: entry.folder });
      await refreshInstalledThemes();
      if (entry.folder === shownKey) await onChosen({ ...DARK_MODE });
      toastSuccess(themeTexts.removed(name));
    } catch (e) {
      toastThrownError(e);
    }
  };
  const openFolder = async () => {
    try {
      const path = await commands.themesDirGet<string>();
      await commands.utilOpen({ path, ifNotExists: 'CreateFolderIfNotExists' });
    } catch (e) {
      toastThrownError(e);
    }
  };
  return (
    <div className="mt-3 flex flex-col gap-2" data-installed-themes>
      <div className="flex flex-wrap items-center gap-2">
        <span className="mr-auto text-xs font-semibold uppercase tracking-wide text-muted-foreground">Installed themes</span>
        <Button disabled={busy} onClick={() => void install(false)}>
          <FolderArchive className="size-4" aria-hidden />
          Install from .zip…
        </Button>
        <Button disabled={busy} onClick={() => void install(true)}>
          <FolderPlus className="size-4" aria-hidden />
          From folder…
        </Button>
        <Button onClick={() => void openFolder()}>
          <FolderOpen className="size-4" aria-hidden />
          Themes folder
        </Button>
      </div>
      {entries.length === 0 ? (
        <p className="text-sm text-muted-foreground">No themes installed. Dark Mode is built in; other themes are installed from a .zip.</p>
      ) : (
        <ul className="flex flex-col divide-y divide-border rounded-lg border border-border">
          {entries.map((e) => (
            <li key={e.folder} className="flex items-center gap-3 px-3 py-2" data-installed-theme={e.folder}>
              <div className="min-w-0 flex-1">
                <div>
                  <span className="font-semibold">{entryName(e)}</span>
                  {e.manifest && (
                    <span className="ml-2 text-xs text-muted-foreground">
                      {e.manifest.version}
                      {e.manifest.author && ` · ${e.manifest.author}`}
                    </span>
                  )}
                </div>
                {e.error && (
                  <div className="flex items-center gap-1 text-xs text-destructive" data-theme-error>
                    <CircleAlert className="size-3.5 shrink-0" aria-hidden />
                    <span>
                      {"Can't load: "}
                      {e.error}
                    </span>
                  </div>
                )}
              </div>
              <button
                type="button"
                title="Remove"
                aria-label={`Remove ${entryName(e)}`}
                className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-destructive"
                onClick={() => void remove(e)}
              >
                <Trash2 className="size-4" aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function TextFieldRow({
  field,
  title,
  shown,
  base,
  onPreview,
}: {
  field: TextField;
  title: string;
  shown: CustomTheme;
  base: CustomTheme;
  onPreview: (t: CustomTheme) => void;
}) {
  const { t } = useTranslation();
  return (
    <SettingRow title={title}>
      {(id) => (
        <select id={id} className={SELECT} value={shownChoice(shown, base, field)} onChange={(e) => onPreview(previewWith(shown, base, field, e.target.value))}>
          {FIELD_CHOICES[field].map((c) => (
            <option key={c.value} value={c.value}>
              {c.literal ? c.label : t(c.label)}
            </option>
          ))}
        </select>
      )}
    </SettingRow>
  );
}

function AppearanceSection() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data } = useCustomTheme();
  const entries = useInstalledThemes();
  const [muted, setMuted] = usePersistedBoolean('sounds-muted');
  const [preview, setPreview] = useState<CustomTheme | null>(null);
  const saved = data ?? DARK_MODE;
  const shown = preview ?? saved;
  const dirty = isDirty(preview, saved);
  const base = baseThemeOf(shown, entries);
  const overridden = isOverridden(shown, base);

  // Leaving the page with an unsaved preview applies the saved theme again.
  const leaving = useRef({ dirty, saved });
  leaving.current = { dirty, saved };
  useEffect(
    () => () => {
      setThemePreview(null);
      if (leaving.current.dirty) applyTheme(leaving.current.saved);
    },
    [],
  );

  const save = async (theme: CustomTheme | null, success?: string) => {
    setPreview(null);
    setThemePreview(null);
    await saveCustomTheme(client, theme, success);
  };
  const pick = (key: string) => {
    const choice = themeChoices(entries).find((c) => c.key === key);
    if (choice) void save({ ...choice.theme }, t('settings:toast:theme saved'));
  };
  const showPreview = (theme: CustomTheme) => {
    setPreview(theme);
    setThemePreview(theme);
  };

  return (
    <>
      <SectionHeader
        id="appearance"
        title={t('settings:appearance')}
        description={t('settings:customization:section:appearance:description')}
        icon={<Palette />}
      />
      <SettingsCard>
        <div className="flex flex-col gap-2" data-section="appearance">
          <LanguageSelect />
          <div className="mt-2">
            <h3 className="font-semibold">{t('settings:theme')}</h3>
            <p className="mb-2 text-sm text-muted-foreground">{t(`${A}:theme description`)}</p>
            <ThemePicker selected={themeKeyOf(shown)} onSelect={pick} />
            <InstalledThemes shownKey={themeKeyOf(shown)} onChosen={save} />
          </div>
          <hr className="my-2 border-border" />
          <CompactToggle />
          <SettingRow title={t('settings:customization:disable tooltips:title')} description={t('settings:customization:disable tooltips:description')}>
            {(id) => (
              <BooleanPreferenceToggle
                id={id}
                queryKey={['environmentDisableTooltips']}
                get={() => commands.environmentDisableTooltips<boolean>()}
                set={(enabled) => commands.environmentSetDisableTooltips({ enabled })}
              />
            )}
          </SettingRow>
          <SettingRow title={t('settings:customization:mute sounds:title')} description={t('settings:customization:mute sounds:description')}>
            {(id) => <Switch id={id} checked={muted} onChange={setMuted} />}
          </SettingRow>
          <hr className="my-2 border-border" />
          <div>
            <h3 className="font-semibold">{t(`${A}:text and corners heading`)}</h3>
            <p className="text-sm text-muted-foreground">{t(`${A}:text and corners description`)}</p>
          </div>
          <TextFieldRow field="fontFamily" title={t(`${A}:font`)} shown={shown} base={base} onPreview={showPreview} />
          <TextFieldRow field="fontScale" title={t(`${A}:text size`)} shown={shown} base={base} onPreview={showPreview} />
          <TextFieldRow field="radius" title={t(`${A}:corner radius`)} shown={shown} base={base} onPreview={showPreview} />
          <div className="flex flex-wrap items-center gap-2 pt-1">
            <Button variant="primary" disabled={!dirty} onClick={() => preview && void save(preview, t('settings:toast:theme saved'))}>
              {t(`${A}:button:save theme`)}
            </Button>
            <Button disabled={!dirty && !overridden} onClick={() => void save(resetToBase(saved, base), t('settings:toast:theme reset'))}>
              {t(`${A}:button:reset to default`)}
            </Button>
            {dirty && (
              <span className="text-sm text-warning" data-unsaved>
                {t(`${A}:unsaved changes`)}
              </span>
            )}
          </div>
        </div>
      </SettingsCard>
    </>
  );
}

function StatusColourRow({ status, label, colours, answeredAt }: { status: string; label: string; colours: unknown; answeredAt: number }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const shown = statusRowColour(colours, status);
  const [value, setValue] = useState(shown);
  // A new answer replaces what the input holds, also when it brings the colour shown before: when a
  // reset's read-back overtook the read-back of the change before it, no answer showed the change,
  // and the input would keep it.
  useEffect(() => setValue(shown), [shown, answeredAt]);
  const store = async (color: string | null) => {
    try {
      await commands.environmentStatusColorsSet({ status, color });
      void client.invalidateQueries({ queryKey: STATUS_COLOURS_KEY });
    } catch (e) {
      toastThrownError(e);
    }
  };
  return (
    <SettingRow title={label}>
      {(id) => (
        <div className="flex items-center gap-2" data-status-colour={status}>
          <input
            id={id}
            type="color"
            aria-label={t('settings:customization:status colors:aria:color picker', { label })}
            className="h-8 w-12 cursor-pointer rounded border border-input bg-transparent"
            value={value}
            onChange={(e) => setValue(e.target.value)}
            onBlur={(e) => {
              const color = colourToCommit(e.target.value, shown);
              if (color !== null) void store(color);
            }}
          />
          <Button onClick={() => void store(null)}>{t('general:button:reset')}</Button>
        </div>
      )}
    </SettingRow>
  );
}

function StatusColoursSection() {
  const { t } = useTranslation();
  const { data, dataUpdatedAt } = useQuery({
    queryKey: STATUS_COLOURS_KEY,
    queryFn: () => commands.environmentStatusColorsGet<Record<string, string>>(),
    retry: false,
  });
  return (
    <>
      <SectionHeader
        id="status-colors"
        title={t('settings:customization:section:status colors:title')}
        description={t('settings:customization:section:status colors:description')}
        icon={<SwatchBook />}
      />
      <SettingsCard>
        <div className="flex flex-col gap-2" data-status-colours>
          {STATUS_ROWS.map((r) => (
            <StatusColourRow key={r.status} status={r.status} label={t(r.label)} colours={data} answeredAt={dataUpdatedAt} />
          ))}
        </div>
      </SettingsCard>
    </>
  );
}

function LayoutSection() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data } = useQuery({
    queryKey: LIBRARY_MODE_KEY,
    queryFn: () => commands.environmentLibraryModeEnabled<boolean>(),
    initialData: true,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const change = async (enabled: boolean) => {
    setOptimistic<boolean>(client, LIBRARY_MODE_KEY, () => enabled);
    try {
      await commands.environmentSetLibraryModeEnabled({ enabled });
    } catch (e) {
      toastThrownError(e);
    } finally {
      void client.invalidateQueries({ queryKey: LIBRARY_MODE_KEY });
    }
  };
  return (
    <>
      <SectionHeader
        id="layout"
        title={t('settings:customization:section:layout:title')}
        description={t('settings:customization:section:layout:description')}
        icon={<LayoutGrid />}
      />
      <SettingsCard title={t('settings:customization:library mode:title')} description={t('settings:customization:library mode:description')}>
        <SettingRow title={t('settings:customization:library mode:enable:title')} description={t('settings:customization:library mode:enable:description')}>
          {(id) => <Switch id={id} checked={data} onChange={(on) => void change(on)} />}
        </SettingRow>
      </SettingsCard>
    </>
  );
}

export function SettingsCustomization() {
  useGlassOff();
  return (
    <div className="flex flex-col gap-3" data-page="settingsCustomization">
      <AppearanceSection />
      <StatusColoursSection />
      <LayoutSection />
    </div>
  );
}

// The appearance controls of the settings pages: the language select, the
// theme picker and the stored-theme access they share.
import { useEffect, useId, useState, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';
import { useNativeEvent } from './nativeEvents';
import { switchLanguage } from '../i18n';
import { LANGUAGES } from '../lib/languages';
import { setOptimistic } from '../lib/optimistic';
import { themeChoices, themeForStorage, type CustomTheme, type InstalledThemeEntry } from '../lib/theme';
import { applySavedTheme, applyStoredTheme, applyTheme, installedThemes, installedThemesReady, normalizeTheme, subscribeInstalledThemes } from './themeEngine';
import { toastSuccess, toastThrownError } from './toasts';

export function SettingRow({ title, description, children }: { title: ReactNode; description?: ReactNode; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex min-h-12 items-center justify-between gap-4 rounded-lg bg-secondary/45 px-3 py-2 hover:bg-secondary/80 compact:min-h-10">
      <div className="min-w-0">
        <label htmlFor={id} className="block text-[13px] font-medium">
          {title}
        </label>
        {description && <div className="text-xs opacity-70">{description}</div>}
      </div>
      {children(id)}
    </div>
  );
}

/** The stored theme, normalised against the installed themes and applied. */
export function useCustomTheme() {
  const client = useQueryClient();
  // Another window may store a theme: follow it.
  useNativeEvent('custom-theme-changed', () => void client.invalidateQueries({ queryKey: ['customTheme'] }));
  return useQuery({
    queryKey: ['customTheme'],
    queryFn: async () => {
      const [stored] = await Promise.all([commands.environmentGetCustomTheme<unknown>(), installedThemesReady()]);
      const theme = normalizeTheme(stored);
      applySavedTheme(theme);
      return theme;
    },
  });
}

/**
 * Applies a theme at once, caches it and stores it with camelCase keys. The
 * success toast `success` shows once the store succeeded; a failed store shows
 * its error and applies the stored theme again. Answers whether it was stored.
 */
export async function saveCustomTheme(client: QueryClient, theme: CustomTheme | null, success?: string): Promise<boolean> {
  applyTheme(theme);
  client.setQueryData(['customTheme'], theme);
  try {
    await commands.environmentSetCustomTheme({ theme: themeForStorage(theme) });
  } catch (e) {
    console.error('could not store the theme', e);
    toastThrownError(e);
    try {
      client.setQueryData(['customTheme'], await applyStoredTheme());
    } catch (err) {
      console.error('could not read the stored theme', err);
    }
    return false;
  }
  if (success !== undefined) toastSuccess(success);
  return true;
}

export function useInstalledThemes(): InstalledThemeEntry[] {
  const [entries, setEntries] = useState(installedThemes);
  useEffect(() => subscribeInstalledThemes(setEntries), []);
  return entries;
}

// Language stores run one after another, so that quick changes end with the last choice stored.
let languageStore: Promise<unknown> = Promise.resolve();

export function LanguageSelect() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data } = useQuery({ queryKey: ['environmentLanguage'], queryFn: () => commands.environmentLanguage<string>() });
  const choose = async (code: string) => {
    try {
      await switchLanguage(code);
    } catch (e) {
      console.error('could not load the language', e);
      toastThrownError(e);
      return;
    }
    setOptimistic<string>(client, ['environmentLanguage'], () => code);
    try {
      const store = languageStore.then(() => commands.environmentSetLanguage({ language: code }));
      languageStore = store.catch(() => undefined);
      await store;
    } catch (e) {
      console.error('could not store the language', e);
      toastThrownError(e);
    } finally {
      void client.invalidateQueries({ queryKey: ['environmentLanguage'] });
    }
  };
  return (
    <SettingRow title={t('settings:language')}>
      {(id) => (
        <select
          id={id}
          className="w-40 rounded-md border border-input bg-card px-2 py-1 text-sm"
          value={data ?? 'en'}
          onChange={(e) => void choose(e.target.value)}
          data-language-select
        >
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
      )}
    </SettingRow>
  );
}

/** The theme choices as cards; the selected one is marked. */
export function ThemePicker({
  selected,
  onSelect,
  compact = false,
  dense = false,
}: {
  selected: string;
  onSelect: (key: string) => void;
  compact?: boolean;
  dense?: boolean;
}) {
  const entries = useInstalledThemes();
  if (compact) {
    return (
      <div className="flex flex-col gap-1" role="radiogroup" aria-label="Theme">
        {themeChoices(entries).map((c) => {
          const on = c.key === selected;
          return (
            <button
              key={c.key}
              role="radio"
              aria-checked={on}
              data-theme-key={c.key}
              onClick={() => onSelect(c.key)}
              className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm ${on ? 'bg-primary font-bold text-primary-foreground' : 'hover:bg-muted'}`}
            >
              <span className="flex overflow-hidden rounded-sm border border-border">
                {c.swatches.map((s, i) => (
                  <span key={i} className="size-3" style={{ background: s }} />
                ))}
              </span>
              <span className="min-w-0 flex-1 truncate">{c.name}</span>
              {on && <Check className="size-4 shrink-0" />}
            </button>
          );
        })}
      </div>
    );
  }
  const columns = dense ? '[grid-template-columns:repeat(auto-fill,minmax(180px,1fr))]' : '[grid-template-columns:repeat(auto-fill,minmax(260px,1fr))]';
  return (
    <div className={`grid gap-2 ${columns}`} role="radiogroup" aria-label="Theme">
      {themeChoices(entries).map((c) => {
        const on = c.key === selected;
        return (
          <button
            key={c.key}
            role="radio"
            aria-checked={on}
            data-theme-key={c.key}
            onClick={() => onSelect(c.key)}
            className={`flex flex-col gap-1.5 rounded-lg border p-3 text-left ${on ? 'border-2 border-primary bg-primary/10' : 'border-border bg-card hover:bg-muted'}`}
          >
            <div className="flex items-center gap-1">
              {dense ? (
                <span className="flex h-5 flex-1 overflow-hidden rounded-sm border border-border">
                  {c.swatches.map((s, i) => (
                    <span key={i} className="flex-1" style={{ background: s }} />
                  ))}
                </span>
              ) : (
                c.swatches.map((s, i) => <span key={i} className="size-6 rounded-sm border border-border" style={{ background: s }} />)
              )}
              {on && <Check className="ml-auto size-4" />}
            </div>
            <div className="font-semibold">{c.name}</div>
            {c.description && <div className="text-xs text-muted-foreground">{c.description}</div>}
          </button>
        );
      })}
    </div>
  );
}

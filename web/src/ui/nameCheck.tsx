// The project name check in a dialog: the hook that follows the typed name
// and the message line under the field.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { RefreshCw } from 'lucide-react';
import i18next from 'i18next';
import { commands } from '../bridge/invoke';
import { errorMessage } from '../lib/errors';
import { createNameCheck, type NameCheckAnswer, type NameCheckState } from '../lib/nameCheck';

export const NAME_CHECK_TEXTS: Record<string, string> = {
  'projects:hint:create project ready': 'Ready to create a project!',
  'projects:hint:invalid project name': 'Project name is invalid.',
  'projects:hint:warn symbol in project name': 'Using such a symbol may cause problems.',
  'projects:hint:warn multibyte char in project name': 'Using multibyte characters may cause problems.',
  'projects:hint:project already exists': 'The directory already exists.',
};
// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', NAME_CHECK_TEXTS, true, false);

const checkProjectName = (basePath: string, projectName: string) => commands.environmentCheckProjectName<NameCheckAnswer>({ basePath, projectName });

/** The state of the check of `name` (trimmed) as a new folder in `basePath`. */
export function useNameCheck(basePath: string, name: string): NameCheckState {
  const client = useQueryClient();
  const [check] = useState(() => createNameCheck(client, checkProjectName, basePath, name));
  useEffect(() => check.set(basePath, name), [check, basePath, name]);
  return useSyncExternalStore(check.subscribe, check.getState);
}

const MESSAGES: Record<NameCheckAnswer, [key: string, colour: string]> = {
  Ok: ['projects:hint:create project ready', 'text-success'],
  InvalidNameForFolderName: ['projects:hint:invalid project name', 'text-destructive'],
  MayCompatibilityProblem: ['projects:hint:warn symbol in project name', 'text-warning'],
  WideChar: ['projects:hint:warn multibyte char in project name', 'text-warning'],
  AlreadyExists: ['projects:hint:project already exists', 'text-destructive'],
};

/**
 * The line for a state: its message in its colour, a spinning icon while checking, a failed check's
 * error. Without `ready` (something else the form shows keeps it from being ready) a name that is
 * fine shows no line.
 */
export function NameCheckMessage({ state, ready = true }: { state: NameCheckState; ready?: boolean }) {
  const { t } = useTranslation();
  const kind = typeof state === 'string' ? state : 'failed';
  let content = null;
  if (state === 'checking') {
    content = <RefreshCw aria-label="Checking" className="size-3.5 animate-spin text-muted-foreground" />;
  } else if (typeof state === 'object') {
    content = <span className="text-warning">{errorMessage(state.failed, (id, args) => t(id, args) as string)}</span>;
  } else if (state === 'Ok' && !ready) {
    content = null;
  } else if (state in MESSAGES) {
    const [key, colour] = MESSAGES[state];
    content = <span className={colour}>{t(key)}</span>;
  }
  return (
    <div data-name-check={kind} className="flex min-h-5 items-center text-sm" aria-live="polite">
      {content}
    </div>
  );
}

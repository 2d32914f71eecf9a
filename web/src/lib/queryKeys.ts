// Query keys: the camelCase method name that fills the entry, then the
// arguments of the call in order.
import { commandNames } from '../bridge/commands.gen';
import { methodName } from '../bridge/invoke';

const methods = new Set<string>(commandNames.map(methodName));

/** Keys that are names of their own (data combined from several calls or filled by another command). */
export const NAMED_KEYS: ReadonlySet<string> = new Set([
  'blenderAddons',
  'blenderDetectedSystemInstalls',
  'blenderExtensions',
  'blenderLauncherDir',
  'blenderLibrary',
  'blenderThemeSamples',
  'blenderVersionsCustomOrder',
  'blenderVersionsDir',
  'blenderVersionSorting',
  'blenderVersionThemes',
  'catalogFetch',
  'catalogRiskAcknowledged',
  'customDatabases',
  'customTheme',
  'dirSizeBreakdown',
  'environmentGetGroupManagePackages',
  'environmentGetLibraryModeEnabled',
  'environmentGetProjectViewMode',
  'environmentGetSplitProjects',
  'plugins',
  'projectHealth',
  'projectTypeOverrides',
  'projectUnityPath',
  'startMenuQuickFolders',
  'unityInstallDir',
  'unityPackageResourcesCategoryOrder',
  'unityPackageResourcesCustomOrder',
  'util_is_bad_hostname',
  'windowGlass',
]);

/** The key of a command's answer: `commandKey("project_details", path)` is `["projectDetails", path]`. */
export function commandKey(command: string, ...args: unknown[]): unknown[] {
  const m = methodName(command);
  if (!methods.has(m)) throw new Error(`no command ${command}`);
  return [m, ...args];
}

/** Whether a key follows the convention: a method of the table or one of the named keys first. */
export function isConventionalKey(key: readonly unknown[]): boolean {
  const head = key[0];
  return typeof head === 'string' && (methods.has(head) || NAMED_KEYS.has(head));
}

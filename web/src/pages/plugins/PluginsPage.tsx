// The plugins page: the installed plugins with what they add and what they
// were allowed, installing from a .zip or a folder, the enable dialog that
// asks the user to approve every permission, turning off and removing.
import { useState } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { FolderOpen, Puzzle, RefreshCw, ShieldCheck, Trash2, TriangleAlert } from 'lucide-react';
import { askTracker, commands } from '../../bridge/invoke';
import { presentThrownError } from '../../lib/errors';
import {
  allowedLine,
  contributionSummary,
  describePermission,
  keepArgument,
  normalizePluginManifest,
  pluginFileUrl,
  replacementLine,
  type InspectedSource,
  type InstalledPlugin,
  type PluginManifest,
  type ReplacedPlugin,
} from '../../lib/plugins';
import { Button } from '../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { refreshPlugins, usePlugins } from '../../ui/plugins/queries';
import { SectionHeader } from '../../ui/settingsControls';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';

const GHOST = 'inline-flex h-8 items-center gap-1.5 rounded-md px-2.5 text-sm text-muted-foreground hover:bg-muted hover:text-foreground [&>svg]:size-4';

const refresh = (client: QueryClient) => void refreshPlugins(client);

function PuzzleTile({ size = 'size-10' }: { size?: string }) {
  return (
    <span className={`flex ${size} shrink-0 items-center justify-center rounded-lg bg-muted text-muted-foreground`} data-puzzle-tile aria-hidden>
      <Puzzle size={20} />
    </span>
  );
}

/** The user's answer: not now (false), or enable, keeping what the replaced plugin was given or not. */
type EnableAnswer = false | { keep: boolean };

function EnableDialog({
  manifest,
  replaces = null,
  dialog,
}: {
  manifest: PluginManifest;
  replaces?: ReplacedPlugin | null;
  dialog: DialogController<EnableAnswer>;
}) {
  const asks = manifest.permissions.length > 0;
  const [trusted, setTrusted] = useState(false);
  const [keep, setKeep] = useState(false);
  const replacing = replacementLine(replaces);
  return (
    <form
      className="flex flex-col gap-3"
      data-enable-dialog
      onSubmit={(e) => {
        e.preventDefault();
        if (!asks || trusted) dialog.close({ keep: replaces?.same_maker === true || keep });
      }}
    >
      <DialogHeader>
        <div className="flex items-center gap-3">
          <PuzzleTile />
          <div className="min-w-0">
            <DialogTitle>{`Enable ${manifest.name}?`}</DialogTitle>
            <p className="text-sm text-muted-foreground">{`Version ${manifest.version}${manifest.author ? ` · by ${manifest.author}` : ''}`}</p>
          </div>
        </div>
      </DialogHeader>
      {replacing !== null && replaces && (
        <div className="flex flex-col gap-2 rounded-lg border border-warning/60 bg-warning/10 p-3 text-sm" data-replaces>
          <p className="flex items-start gap-2 font-medium">
            <TriangleAlert className="mt-0.5 size-4 shrink-0 text-warning" aria-hidden />
            <span>{replacing}</span>
          </p>
          {!replaces.same_maker && (
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} />
              {`Give it the folders, programs and data you gave ${replaces.name}`}
            </label>
          )}
        </div>
      )}
      {manifest.description && <p className="text-sm">{manifest.description}</p>}
      <div className="flex flex-col gap-2 rounded-lg border border-border bg-muted/40 p-3" data-permissions>
        <p className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">It will be able to</p>
        {asks ? (
          <ul className="flex flex-col gap-1.5">
            {manifest.permissions.map((p) => (
              <li key={p} className="flex items-start gap-2 text-sm" data-permission={p}>
                <ShieldCheck className="mt-0.5 size-4 shrink-0 text-primary" aria-hidden />
                <span>{describePermission(p) + (p === 'network' && manifest.network.length > 0 ? ` (${manifest.network.join(', ')})` : '')}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="text-sm">Asks for no permissions.</p>
        )}
        <p className="text-sm text-muted-foreground">{`Adds: ${contributionSummary(manifest)}`}</p>
      </div>
      <p className="flex items-start gap-2 text-sm text-warning">
        <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
        <span>
          Plugins are made by the community, not by Orvandel. Only enable ones from people you trust. They run in a sandbox and can only do what&apos;s listed
          above.
        </span>
      </p>
      {asks && (
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={trusted} onChange={(e) => setTrusted(e.target.checked)} />I trust this plugin with these permissions
        </label>
      )}
      <DialogFooter>
        <Button autoFocus onClick={() => dialog.close(false)}>
          Not now
        </Button>
        <Button type="submit" variant="primary" disabled={asks && !trusted}>
          Enable
        </Button>
      </DialogFooter>
    </form>
  );
}

function RemoveDialog({ name, dialog }: { name: string; dialog: DialogController<boolean> }) {
  return (
    <form
      className="flex flex-col gap-3"
      data-remove-dialog
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>{`Remove ${name}?`}</DialogTitle>
      </DialogHeader>
      <p className="text-sm text-muted-foreground">Deletes the plugin and the data it saved. Your projects aren&apos;t touched.</p>
      <DialogFooter>
        <Button autoFocus onClick={() => dialog.close(false)}>
          Cancel
        </Button>
        <Button type="submit" variant="destructive">
          Remove
        </Button>
      </DialogFooter>
    </form>
  );
}

/** Turns the plugin on with every permission it asks for, which the user approved. */
async function turnOnWith(m: PluginManifest) {
  await commands.pluginsSetEnabled({ id: m.id, enabled: true, granted: m.permissions });
  toastSuccess(`${m.name} is on.`);
}

/** Asks to turn the plugin on with every permission it asks for; resolves whether it was turned on. */
async function enableFlow(manifest: PluginManifest): Promise<boolean> {
  const m = normalizePluginManifest(manifest);
  if (!(await openSingleDialog(EnableDialog, { manifest: m }))) return false;
  await turnOnWith(m);
  return true;
}

/**
 * Installs what the user was asked about: the id and digest the inspection answered go with the
 * source, which is refused, with nothing installed touched, when it changed meanwhile. The failure
 * is told here, with the plugin's name, and not by the log as well.
 */
async function installAsShown(m: PluginManifest, args: Record<string, unknown>): Promise<boolean> {
  try {
    await askTracker.asFrameCall(() => commands.pluginsInstall<PluginManifest>(args));
    return true;
  } catch (e) {
    const shown = presentThrownError(e);
    if (shown.kind !== 'text') throw e;
    toastError(`${m.name} wasn't installed: ${shown.text}`);
    return false;
  }
}

/**
 * Reads the source first and asks, with the plugin it would replace named;
 * only an accepted plugin is installed, so "Not now" leaves an installed one
 * and everything it was given as they were.
 */
async function install(client: QueryClient, folder: boolean, setBusy: (busy: boolean) => void) {
  try {
    const source = await commands.pluginsPickSource<string | null>({ folder });
    if (source === null || source === undefined) return;
    setBusy(true);
    const { manifest, digest, replaces } = await commands.pluginsInspect<InspectedSource>({ source });
    const m = normalizePluginManifest(manifest);
    const answer = await openSingleDialog(EnableDialog, { manifest: m, replaces });
    if (!answer) return;
    if (!(await installAsShown(m, { source, id: manifest.id, digest, ...keepArgument(replaces, answer.keep) }))) return;
    refresh(client);
    await turnOnWith(m);
  } catch (e) {
    toastThrownError(e);
  } finally {
    setBusy(false);
    refresh(client);
  }
}

async function turnOn(client: QueryClient, manifest: PluginManifest) {
  try {
    await enableFlow(manifest);
  } catch (e) {
    toastThrownError(e);
  } finally {
    refresh(client);
  }
}

async function turnOff(client: QueryClient, folder: string) {
  try {
    await commands.pluginsSetEnabled({ id: folder, enabled: false, granted: [] });
  } catch (e) {
    toastThrownError(e);
  } finally {
    refresh(client);
  }
}

async function remove(client: QueryClient, plugin: InstalledPlugin) {
  const name = plugin.manifest?.name ?? plugin.folder;
  try {
    if ((await openSingleDialog(RemoveDialog, { name })) !== true) return;
    await commands.pluginsRemove({ id: plugin.folder });
    toastSuccess(`${name} was removed.`);
  } catch (e) {
    toastThrownError(e);
  } finally {
    refresh(client);
  }
}

async function openPluginsFolder() {
  try {
    const path = await commands.pluginsDirGet<string>();
    await commands.utilOpen({ path, ifNotExists: 'CreateFolderIfNotExists' });
  } catch (e) {
    toastThrownError(e);
  }
}

function PluginCard({ plugin, client }: { plugin: InstalledPlugin; client: QueryClient }) {
  const m = plugin.manifest ? normalizePluginManifest(plugin.manifest) : null;
  const broken = typeof plugin.error === 'string';
  const allowed = allowedLine({ ...plugin, manifest: m });
  return (
    <li className="flex items-start gap-3 rounded-xl bg-card/60 p-3.5 compact:p-2.5" data-plugin={plugin.folder}>
      {m?.icon !== undefined && plugin.enabled ? (
        <img src={pluginFileUrl(plugin.folder, m.icon)} alt="" className="size-10 shrink-0 rounded-lg" data-plugin-icon />
      ) : (
        <PuzzleTile />
      )}
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex flex-wrap items-baseline gap-x-2 gap-y-1">
          <span className="font-semibold" data-plugin-name>
            {m?.name ?? plugin.folder}
          </span>
          {m && <span className="text-sm text-muted-foreground">{m.version + (m.author ? ` · ${m.author}` : '')}</span>}
          <span
            className={`rounded-full px-2 py-0.5 text-xs font-medium ${plugin.enabled ? 'bg-success/20 text-success' : 'bg-muted text-muted-foreground'}`}
            data-plugin-state
          >
            {plugin.enabled ? 'On' : 'Off'}
          </span>
        </div>
        {broken ? (
          <p className="flex items-start gap-1.5 text-sm text-destructive" data-plugin-error>
            <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
            <span>{`Can't load: ${plugin.error}`}</span>
          </p>
        ) : (
          m && (
            <>
              {m.description && <p className="text-sm">{m.description}</p>}
              <p className="text-xs text-muted-foreground" data-plugin-summary>
                {contributionSummary(m)}
              </p>
              {allowed !== null && (
                <p className="text-xs text-muted-foreground" data-plugin-allowed>
                  {allowed}
                </p>
              )}
            </>
          )
        )}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {m && !broken && (
          <Button variant={plugin.enabled ? 'outline' : 'primary'} onClick={() => void (plugin.enabled ? turnOff(client, plugin.folder) : turnOn(client, m))}>
            {plugin.enabled ? 'Turn off' : 'Turn on'}
          </Button>
        )}
        <button type="button" className={GHOST} title="Remove" aria-label="Remove" onClick={() => void remove(client, plugin)}>
          <Trash2 aria-hidden />
        </button>
      </div>
    </li>
  );
}

export function PluginsPage() {
  const client = useQueryClient();
  const { data } = usePlugins();
  const [busy, setBusy] = useState(false);
  const plugins = data ?? [];
  return (
    <div className="h-full overflow-auto px-6 pt-5 pb-6" data-page="plugins">
      <div className="mx-auto flex max-w-[64rem] flex-col gap-3">
        <header className="flex items-start gap-3">
          <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-muted text-foreground">
            <Puzzle size={22} aria-hidden />
          </span>
          <div className="min-w-0">
            <h1 className="text-2xl font-semibold">Plugins</h1>
            <p className="max-w-prose text-sm text-muted-foreground">
              Add features made by the community: new pages, menu commands and more. Themes are in Settings, Customization.
            </p>
          </div>
        </header>
        <div className="flex flex-wrap items-center gap-2 rounded-xl bg-card/60 p-3 compact:p-2.5" role="toolbar" aria-label="Plugins">
          <Button variant="primary" disabled={busy} onClick={() => void install(client, false, setBusy)}>
            Install from .zip…
          </Button>
          <Button disabled={busy} onClick={() => void install(client, true, setBusy)}>
            Install from folder…
          </Button>
          <span className="ml-auto flex items-center gap-1">
            <button type="button" className={GHOST} onClick={() => void openPluginsFolder()}>
              <FolderOpen aria-hidden />
              Plugins folder
            </button>
            <button type="button" className={GHOST} onClick={() => refresh(client)}>
              <RefreshCw aria-hidden />
              Reload
            </button>
          </span>
        </div>
        <SectionHeader id="installed-plugins" title="Installed" />
        {data !== undefined && plugins.length === 0 ? (
          <div className="flex flex-col items-center gap-2 rounded-xl bg-card/60 p-8 text-center" data-plugins-empty>
            <Puzzle size={28} className="text-muted-foreground" aria-hidden />
            <p className="font-medium">No plugins yet.</p>
            <p className="text-sm text-muted-foreground">Install one from a .zip or a folder. Plugins only get the permissions you approve.</p>
          </div>
        ) : (
          <ul className="flex flex-col gap-3" aria-label="Installed plugins">
            {plugins.map((p) => (
              <PluginCard key={p.folder} plugin={p} client={client} />
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

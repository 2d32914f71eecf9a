// The Info settings: where the program's versions are, the update check and
// the beta channel, answering zur: links, the licences, the first-run setup
// again, this copy's and this computer's details, diagnostics for a bug report
// and the connection check with a retry per failed host.
import { useState, type MouseEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, Info, LifeBuoy, Monitor, RotateCcw, Sparkles, Wifi, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { getRouter } from '../../navigation';
import {
  buildText,
  connectivityDetail,
  connectivityGroups,
  connectivitySummary,
  diagnosticsCardText,
  installKindText,
  programFolderText,
  replaceResult,
  updateChannelText,
  versionText,
  type ConnectivityResult,
  type InstallInfo,
} from '../../lib/settingsInfo';
import { getStartupInfo } from '../../lib/startup';
import { copyDiagnostics } from '../../ui/diagnostics';
import { Button, InlineError, Spinner } from '../../ui/dialogParts';
import { checkForUpdate } from '../../ui/Indicators';
import { SectionHeader, SettingRow, SETTINGS_KEY, SettingsCard, Switch, useEnvironmentSettings } from '../../ui/settingsControls';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { translateRich } from '../../ui/translate';

const SMALL = 'h-7 px-2.5 text-xs';
const INSTALL_INFO_KEY = ['utilOrvandelInstallInfo'];

/** A link to a page of the interface. */
function PageLink({ to, search, children }: { to: string; search?: Record<string, string>; children?: ReactNode }) {
  const href = search ? `${to}?${new URLSearchParams(search).toString()}` : to;
  const go = (e: MouseEvent) => {
    e.preventDefault();
    void getRouter().navigate({ to, search } as never);
  };
  return (
    <a href={href} onClick={go} className="underline">
      {children}
    </a>
  );
}

/** Runs `step` once at a time: a press while it runs is ignored. */
function useRunning() {
  const [running, setRunning] = useState(false);
  const run = async (step: () => Promise<unknown>) => {
    if (running) return;
    setRunning(true);
    try {
      await step();
    } finally {
      setRunning(false);
    }
  };
  return [running, run] as const;
}

/**
 * A switch of a stored setting: the call, its failure shown, and the
 * settings read again, so that the switch shows what was stored.
 */
function StoredSwitch({ id, checked, store }: { id: string; checked: boolean; store: (on: boolean) => Promise<unknown> }) {
  const client = useQueryClient();
  const [storing, run] = useRunning();
  const change = (on: boolean) =>
    run(async () => {
      try {
        await store(on);
      } catch (e) {
        console.error('could not store the setting', e);
        toastThrownError(e);
      } finally {
        await client.invalidateQueries({ queryKey: SETTINGS_KEY });
      }
    });
  return <Switch id={id} checked={checked} disabled={storing} onChange={(on) => void change(on)} />;
}

function AboutCard({ releaseChannel, zur }: { releaseChannel: string | undefined; zur: boolean }) {
  const { t } = useTranslation();
  const { checkForUpdates, shouldInstallDeepLink } = getStartupInfo();
  const [checking, runCheck] = useRunning();
  const [registering, runRegister] = useRunning();
  const register = () =>
    runRegister(async () => {
      try {
        await commands.deepLinkInstallZur();
        toastSuccess(translateRich('settings:toast:zur scheme installed'));
      } catch (e) {
        console.error('could not register the zur: handler', e);
        toastThrownError(e);
      }
    });
  return (
    <SettingsCard title="Orvandel" description="Updates, deep-link registration and licenses.">
      <p className="text-sm text-muted-foreground">
        Your version, release history and the install page are in{' '}
        <PageLink to="/installs" search={{ tab: 'orvandel' }}>
          Installs, Orvandel
        </PageLink>
        .
      </p>
      {checkForUpdates && (
        <div>
          <Button onClick={() => void runCheck(checkForUpdate)} disabled={checking}>
            {checking && <Spinner />}
            {t('settings:check update')}
          </Button>
        </div>
      )}
      {checkForUpdates && (
        <SettingRow title={t('settings:receive beta updates')} description={t('settings:beta updates description')}>
          {(id) => (
            <StoredSwitch
              id={id}
              checked={releaseChannel === 'beta'}
              store={(on) => commands.environmentSetReleaseChannel({ releaseChannel: on ? 'beta' : 'stable' })}
            />
          )}
        </SettingRow>
      )}
      {shouldInstallDeepLink && (
        <>
          <SettingRow title={translateRich('settings:use pellix for zur scheme')} description={translateRich('settings:use zur scheme description')}>
            {(id) => (
              <StoredSwitch
                id={id}
                checked={zur}
                store={(usePellixForZurProtocol) => commands.environmentSetUsePellixForZurProtocol({ usePellixForZurProtocol })}
              />
            )}
          </SettingRow>
          <div>
            <Button className={SMALL} disabled={!zur || registering} onClick={() => void register()}>
              {registering && <Spinner />}
              {t('settings:register zur scheme now')}
            </Button>
          </div>
        </>
      )}
      <p className="text-sm" data-licenses-line>
        {translateRich('settings:licenses description', undefined, { components: { l: <PageLink to="/settings/licenses" /> } })}
      </p>
    </SettingsCard>
  );
}

function IntroCard() {
  const [restarting, run] = useRunning();
  const restart = () =>
    run(async () => {
      try {
        await commands.environmentClearSetupProcess();
        await getRouter().navigate({ to: '/setup/appearance' } as never);
      } catch (e) {
        console.error('could not start the intro again', e);
        toastThrownError(e);
      }
    });
  return (
    <SettingsCard
      title="Re-run the intro"
      description="Start the welcome setup again: language, Unity editor paths, Blender detection, save location and backups."
    >
      <div>
        <Button onClick={() => void restart()} disabled={restarting}>
          Start the intro again
        </Button>
      </div>
    </SettingsCard>
  );
}

function SystemCard({ releaseChannel }: { releaseChannel: string | undefined }) {
  const { t } = useTranslation();
  const startup = getStartupInfo();
  const install = useQuery({ queryKey: INSTALL_INFO_KEY, queryFn: () => commands.utilOrvandelInstallInfo<InstallInfo>(), staleTime: Infinity });
  const rows: Array<[string, string]> = [
    ['Orvandel version', versionText(startup.version)],
    ['Build', buildText(startup.commitHash)],
    ['Update channel', updateChannelText(releaseChannel)],
    ['Installation', installKindText(install.data)],
    ['Program folder', programFolderText(install.data)],
    ['Data folder', startup.vpmHomeFolder],
    [t('settings:os'), startup.osInfo],
    [t('settings:architecture'), startup.arch],
    [t('settings:webview version'), startup.webviewVersion],
  ];
  return (
    <SettingsCard
      title={t('settings:system information')}
      description="This copy of Orvandel and the computer it runs on. Copy diagnostics (below) puts the same details in a bug report."
    >
      <dl className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-x-6 gap-y-2" data-system-details>
        {rows.map(([label, value]) => (
          <div key={label} className={label.endsWith('folder') ? 'col-span-full' : ''} data-detail={label}>
            <dt className="text-[11px] font-medium uppercase tracking-wide opacity-50">{label}</dt>
            <dd className="text-sm wrap-anywhere">{value}</dd>
          </div>
        ))}
      </dl>
      {install.isError && <InlineError error={install.error} />}
      <p className="text-xs text-muted-foreground" data-credit>
        Orvandel grew out of Pellix, the earlier client of the velmoth family, and is built on its work.
      </p>
    </SettingsCard>
  );
}

function DiagnosticsCard() {
  const [copying, run] = useRunning();
  return (
    <SettingsCard title="Copy diagnostics" description={diagnosticsCardText(getStartupInfo().osType)}>
      <div>
        <Button onClick={() => void run(() => copyDiagnostics())} disabled={copying}>
          Copy diagnostics
        </Button>
      </div>
    </SettingsCard>
  );
}

function ConnectivityRow({ result, retrying, onRetry }: { result: ConnectivityResult; retrying: boolean; onRetry: () => void }) {
  return (
    <li className="flex items-center gap-2.5 py-1.5" data-connectivity-row={result.name} data-ok={result.ok}>
      {result.ok ? (
        <Check className="size-4 shrink-0 text-emerald-500" aria-label="ok" />
      ) : (
        <X className="size-4 shrink-0 text-destructive" aria-label="failed" />
      )}
      <div className="min-w-0 flex-1">
        <div className="text-sm">{result.name}</div>
        <div className={`text-xs wrap-anywhere ${result.ok ? 'text-muted-foreground' : 'text-destructive'}`} data-connectivity-detail>
          {connectivityDetail(result)}
        </div>
      </div>
      {!result.ok && (
        <Button className={SMALL} aria-label={`Retry ${result.name}`} disabled={retrying} onClick={onRetry}>
          {retrying ? <Spinner className="size-3" /> : <RotateCcw className="size-3" aria-hidden />}
          Retry
        </Button>
      )}
    </li>
  );
}

function ConnectivityCard() {
  const [results, setResults] = useState<ConnectivityResult[] | null>(null);
  const [testing, runTest] = useRunning();
  const [retrying, setRetrying] = useState<ReadonlySet<string>>(new Set());
  const test = () =>
    runTest(async () => {
      try {
        setResults(await commands.utilCheckConnectivity<ConnectivityResult[]>());
      } catch (e) {
        console.error('connection check failed', e);
        toastThrownError(e);
      }
    });
  const retry = async (name: string) => {
    if (retrying.has(name)) return;
    setRetrying((s) => new Set(s).add(name));
    try {
      const fresh = await commands.utilRecheckConnectivityTarget<ConnectivityResult>({ name });
      setResults((current) => (current ? replaceResult(current, fresh) : current));
    } catch (e) {
      console.error('connection recheck failed', e);
      toastThrownError(e);
    } finally {
      setRetrying((s) => {
        const next = new Set(s);
        next.delete(name);
        return next;
      });
    }
  };
  const shown = results ?? [];
  const summary = connectivitySummary(shown);
  return (
    <SettingsCard
      title="Connection Diagnostics"
      description="Check whether the hosts Orvandel talks to are actually reachable: your package repos (VIRoze's and every one you've added under Resources), VPM Catalog, VPMM, Unity, Blender, and GitHub."
    >
      <div>
        <Button className={SMALL} onClick={() => void test()} disabled={testing}>
          {testing && <Spinner className="size-3" />}
          {testing ? 'Checking…' : 'Test Connection'}
        </Button>
      </div>
      {summary && (
        <div
          role="status"
          data-connectivity-summary={summary.ok ? 'ok' : 'failed'}
          className={`flex items-center gap-2 rounded-md px-3 py-2 text-sm ${summary.ok ? 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400' : 'bg-destructive/10 text-destructive'}`}
        >
          {summary.ok ? <Check className="size-4 shrink-0" aria-hidden /> : <X className="size-4 shrink-0" aria-hidden />}
          <span>{summary.text}</span>
        </div>
      )}
      {connectivityGroups(shown).map((group) => (
        <section key={group.category} data-connectivity-group={group.category} aria-label={group.category}>
          <div className="flex items-center justify-between border-b border-border/60 pb-1">
            <h4 className="text-[11px] font-medium uppercase tracking-wide text-muted-foreground">{group.category}</h4>
            <span className={`text-xs ${group.ok === group.total ? 'text-muted-foreground' : 'text-destructive'}`} data-connectivity-count>
              {group.ok}/{group.total}
            </span>
          </div>
          <ul>
            {group.rows.map((r, i) => (
              <ConnectivityRow key={`${r.name}-${i}`} result={r} retrying={retrying.has(r.name)} onRetry={() => void retry(r.name)} />
            ))}
          </ul>
        </section>
      ))}
    </SettingsCard>
  );
}

export function SettingsInfo() {
  const settings = useEnvironmentSettings();
  const data = settings.data as ({ release_channel?: string } & Record<string, unknown>) | undefined;
  const body = () => {
    if (settings.isError) return <InlineError error={settings.error} />;
    if (!data) return <Spinner />;
    const releaseChannel = typeof data.release_channel === 'string' ? data.release_channel : undefined;
    return (
      <>
        <SectionHeader id="about" title="About" icon={<Info />} />
        <AboutCard releaseChannel={releaseChannel} zur={data.use_pellix_for_zur_protocol === true} />
        <SectionHeader id="intro" title="First-time intro" icon={<Sparkles />} />
        <IntroCard />
        <SectionHeader id="system" title="System" icon={<Monitor />} />
        <SystemCard releaseChannel={releaseChannel} />
        <SectionHeader id="troubleshooting" title="Troubleshooting" icon={<LifeBuoy />} />
        <DiagnosticsCard />
        <SectionHeader id="network" title="Network" icon={<Wifi />} />
        <ConnectivityCard />
      </>
    );
  };
  return (
    <div className="flex flex-col gap-3" data-page="settingsInfo">
      {body()}
    </div>
  );
}

// The manage page's banners: missing packages, the project check with its
// fixes, and the Unity migration suggestions.
import { useState, type ReactNode } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { CircleAlert, Info, ShieldCheck, TriangleAlert, X } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  DISMISSED_UNITY6_KEY,
  findingButtons,
  healthIcon,
  migrationBanners,
  problemCount,
  readDismissed,
  withDismissed,
  type HealthFinding,
  type ManageDetails,
  type MigrationBanner,
  type UnityVersionsReply,
} from '../../lib/projectManage';
import { applyChangesMutation } from '../../ui/changes';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { translateRich } from '../../ui/translate';
import { changeUnityVersion } from '../../ui/unityVersionChange';
import { usePageContext } from './context';
import { detailsKey } from './queries';

const GHOST = 'inline-flex h-8 shrink-0 items-center justify-center gap-1 rounded-md px-3 text-sm font-medium disabled:pointer-events-none disabled:opacity-50';
const DESTRUCTIVE_GHOST = `${GHOST} text-destructive hover:bg-destructive/10`;
const PLAIN_GHOST = `${GHOST} hover:bg-muted`;

function BannerCard({ children, buttons, kind }: { children: ReactNode; buttons: ReactNode; kind: string }) {
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-xl border border-border bg-card px-4 py-3" data-banner={kind}>
      <p className="min-w-0 flex-1 text-sm font-bold">{children}</p>
      <div className="flex shrink-0 items-center gap-1">{buttons}</div>
    </div>
  );
}

export function ResolveBanner({ projectPath }: { projectPath: string }) {
  const { t } = useTranslation();
  const { isLoading } = usePageContext();
  const resolve = useMutation(applyChangesMutation(projectPath));
  return (
    <BannerCard
      kind="resolve"
      buttons={
        <button type="button" className={DESTRUCTIVE_GHOST} disabled={isLoading} onClick={() => resolve.mutate({ type: 'resolve' })}>
          {t('projects:manage:button:resolve')}
        </button>
      }
    >
      {translateRich('projects:manage:suggest resolve')}
    </BannerCard>
  );
}

const ICONS = {
  error: <CircleAlert size={16} className="text-destructive" aria-label="error" />,
  warning: <TriangleAlert size={16} className="text-yellow-500" aria-label="warning" />,
  info: <Info size={16} className="opacity-70" aria-label="information" />,
};

const healthKey = (projectPath: string) => ['projectHealth', projectPath];

export function HealthCard({ projectPath }: { projectPath: string }) {
  const client = useQueryClient();
  const health = useQuery({
    queryKey: healthKey(projectPath),
    queryFn: () => commands.projectHealthCheck<HealthFinding[]>({ projectPath }),
    staleTime: 30000,
    retry: false,
  });
  const [running, setRunning] = useState(false);
  const findings = health.data;
  if (!Array.isArray(findings) || findings.length === 0) return null;
  const run = async (work: () => Promise<void>) => {
    setRunning(true);
    try {
      await work();
    } catch (e) {
      toastThrownError(e);
    } finally {
      setRunning(false);
    }
  };
  const fix = (f: HealthFinding) =>
    run(async () => {
      const text = await commands.projectHealthFix<string>({ projectPath, issueId: f.id });
      toastSuccess(text);
      await client.invalidateQueries({ queryKey: healthKey(projectPath) });
      await client.invalidateQueries({ queryKey: detailsKey(projectPath) });
    });
  const showPrerelease = () =>
    run(async () => {
      await commands.environmentSetShowPrereleasePackages({ value: true });
      toastSuccess('Pre-release packages are on. Update the VIRoze packages in the VPM Packages tab.');
      await client.invalidateQueries({ queryKey: ['environmentRepositoriesInfo'] });
    });
  const copyDiagnostics = async () => {
    try {
      const text = await commands.utilCollectDiagnostics<string>({ projectPath });
      await navigator.clipboard.writeText(text);
      toastSuccess('Diagnostics copied. Paste them into your bug report.');
    } catch (e) {
      toastThrownError(e);
    }
  };
  return (
    <section className="rounded-xl border border-border bg-card px-4 py-3" data-health-card>
      <div className="flex items-center gap-2 text-sm">
        <ShieldCheck size={16} />
        <span className="font-semibold">Project check:</span>
        <span data-problem-count>{problemCount(findings.length)}</span>
        <span className="flex-1" />
        <button type="button" className={PLAIN_GHOST} onClick={() => void copyDiagnostics()}>
          Copy diagnostics
        </button>
      </div>
      <ul className="mt-2 flex flex-col gap-2">
        {findings.map((f) => {
          const buttons = findingButtons(f);
          return (
            <li key={f.id} className="flex items-start gap-3" data-finding={f.id}>
              <span className="mt-0.5 shrink-0" data-finding-icon={healthIcon(f.severity)}>
                {ICONS[healthIcon(f.severity)]}
              </span>
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium">{f.title}</div>
                <div className="text-xs text-muted-foreground">{f.detail}</div>
              </div>
              {buttons.prerelease && (
                <button type="button" className={`${GHOST} bg-secondary hover:opacity-90`} disabled={running} onClick={() => void showPrerelease()}>
                  Show pre-release packages
                </button>
              )}
              {buttons.fix !== null && (
                <button type="button" className={`${GHOST} border border-border hover:bg-muted`} disabled={running} onClick={() => void fix(f)}>
                  {buttons.fix}
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function readStoredDismissed(): string[] {
  try {
    return readDismissed(window.localStorage.getItem(DISMISSED_UNITY6_KEY));
  } catch {
    return [];
  }
}

function storeDismissed(list: readonly string[]) {
  try {
    window.localStorage.setItem(DISMISSED_UNITY6_KEY, JSON.stringify(list));
  } catch {
    // Not stored: the suggestion comes back on the next visit.
  }
}

export function MigrationBanners({
  projectPath,
  details,
  versions,
  virProject,
}: {
  projectPath: string;
  details: ManageDetails | undefined;
  versions: UnityVersionsReply | undefined;
  virProject: boolean;
}) {
  const { t } = useTranslation();
  const { isLoading } = usePageContext();
  const router = useRouter();
  const [dismissed, setDismissed] = useState(readStoredDismissed);
  const banners = migrationBanners(projectPath, details, versions, dismissed);
  const migrate = (b: MigrationBanner) =>
    void changeUnityVersion({
      projectPath,
      version: b.version,
      isVIRProject: virProject,
      currentUnityVersion: details?.unity_str ?? 'unknown',
      mayUseChinaVariant: b.mayUseChinaVariant,
      navigate: (o) => router.navigate(o as never),
    }).catch(toastThrownError);
  const dismiss = () => {
    const next = withDismissed(readStoredDismissed(), projectPath);
    storeDismissed(next);
    setDismissed(next);
  };
  return (
    <>
      {banners.map((b) => (
        <BannerCard
          key={b.kind}
          kind={b.kind}
          buttons={
            <>
              <button type="button" className={b.destructive ? DESTRUCTIVE_GHOST : PLAIN_GHOST} disabled={isLoading} onClick={() => migrate(b)}>
                {t('projects:manage:button:unity migrate')}
              </button>
              {b.dismissable && (
                <button
                  type="button"
                  aria-label="Dismiss"
                  title="Dismiss"
                  className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted disabled:pointer-events-none disabled:opacity-50"
                  disabled={isLoading}
                  onClick={dismiss}
                >
                  <X size={16} />
                </button>
              )}
            </>
          }
        >
          {t(b.textKey)}
        </BannerCard>
      ))}
    </>
  );
}

// The change confirmation dialog: what a plan installs, upgrades and removes,
// its conflicts and legacy files, and whether to apply it. Its headings are
// marked by role: the theme colours every h1-h6 with the heading colour, and
// these carry the colour of their kind.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ArrowRight, CircleAlert, TriangleAlert } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  CHANGE_KIND_LABELS,
  ChangeKind,
  changelogAddress,
  classifyPlan,
  groupChanges,
  needsCare,
  planDisplayName,
  type ClassifiedChange,
  type InstalledPackages,
  type PendingChangesPayload,
} from '../../lib/changes';
import { versionText } from '../../lib/versions';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { translateRich } from '../translate';
import { KIND_LOOKS } from './kinds';
import './texts';

/** How long "Apply" stays disabled when the plan asks for care. */
export const CAREFUL_APPLY_DELAY_MS = 1000;

/** The dialog's answer; a dismissed dialog answers nothing. */
export type ConfirmAnswer = 'apply' | 'cancel';

function VersionPill({ text, bold = false }: { text: string; bold?: boolean }) {
  return (
    <span
      className={`rounded-full border border-border bg-muted px-2 py-0.5 text-xs tabular-nums ${bold ? 'font-semibold text-foreground' : 'text-muted-foreground'}`}
    >
      {text}
    </span>
  );
}

function ChangeLine({ change }: { change: ClassifiedChange }) {
  const { t } = useTranslation();
  const look = KIND_LOOKS[change.kind];
  const Icon = look.icon;
  const major = change.kind === ChangeKind.MajorUpgrade;
  const changelog = changelogAddress(change.changelogUrl);
  return (
    <li
      data-change={change.name}
      data-change-kind={change.kind}
      className={`flex flex-wrap items-center gap-2 rounded-md px-2 py-1.5 text-sm ${major ? 'border border-warning/40 bg-warning/10' : ''}`}
    >
      <Icon className={`size-4 shrink-0 ${look.tone}`} aria-hidden />
      <span className="min-w-0 truncate font-medium">{change.displayName}</span>
      {change.version && (
        <span className="flex items-center gap-1.5" data-change-versions>
          {change.previous && (
            <>
              <VersionPill text={versionText(change.previous)} />
              <ArrowRight className="size-3.5 text-muted-foreground" aria-hidden />
            </>
          )}
          <VersionPill text={versionText(change.version)} bold />
        </span>
      )}
      {major && (
        <span className="flex items-center gap-1 text-xs text-warning">
          <CircleAlert className="size-3.5" aria-hidden />
          {t('projects:manage:dialog:breaking changes')}
        </span>
      )}
      {changelog && (
        <Button className="ml-auto px-2 py-0.5 text-xs" onClick={() => commands.utilOpenUrl({ url: changelog }).catch((e) => console.error(e))}>
          {t('projects:manage:button:see changelog')}
        </Button>
      )}
    </li>
  );
}

function Section({ title, children, name }: { title: string; children: ReactNode; name: string }) {
  return (
    <section className="flex flex-col gap-1.5" data-plan-section={name}>
      <p role="heading" aria-level={3} className="text-sm font-semibold text-destructive">
        {title}
      </p>
      <ul className="flex flex-col gap-1.5">{children}</ul>
    </section>
  );
}

const boxed = 'rounded-md border border-border bg-muted/40 px-3 py-1.5 text-sm break-all';

export function ChangeConfirmDialog({
  plan,
  installed,
  dialog,
}: {
  plan: PendingChangesPayload;
  installed: InstalledPackages;
  dialog: DialogController<ConfirmAnswer>;
}) {
  const { t } = useTranslation();
  const changes = useMemo(() => classifyPlan(plan, installed), [plan, installed]);
  const groups = useMemo(() => groupChanges(changes), [changes]);
  const careful = needsCare(plan, changes);
  const [armed, setArmed] = useState(!careful);
  useEffect(() => {
    if (armed) return;
    const timer = setTimeout(() => setArmed(true), CAREFUL_APPLY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [armed]);

  const hasMajor = changes.some((c) => c.kind === ChangeKind.MajorUpgrade);
  const nameOf = (name: string) => planDisplayName(name, plan, installed);
  const versionConflicts = plan.conflicts.filter(([, c]) => c.packages.length > 0);
  const unityConflicts = plan.conflicts.filter(([, c]) => c.unity_conflict);
  const legacy = [...plan.remove_legacy_files, ...plan.remove_legacy_folders];
  const unlocked = plan.conflicts.flatMap(([, c]) => c.unlocked_names);
  const count = plan.package_changes.length;

  return (
    <div data-change-confirmation data-apply-armed={armed}>
      <DialogHeader>
        <DialogTitle>{t('projects:manage:button:apply changes')}</DialogTitle>
        <DialogDescription>{t('projects:manage:dialog:confirm changes description')}</DialogDescription>
        <div className="mt-1 flex flex-wrap gap-1.5" data-kind-pills>
          {groups.map(({ kind, changes: members }) => {
            const look = KIND_LOOKS[kind];
            const Icon = look.icon;
            return (
              <span
                key={kind}
                data-kind-pill={kind}
                className={`inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs ${look.pill} ${look.tone}`}
              >
                <Icon className="size-3.5" aria-hidden />
                {`${members.length} ${CHANGE_KIND_LABELS[kind].toLowerCase()}`}
              </span>
            );
          })}
        </div>
      </DialogHeader>

      {hasMajor && (
        <div role="note" data-note="breaking" className="mt-3 flex gap-2 rounded-md border border-warning/40 bg-warning/10 p-3 text-sm text-warning">
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
          <p>{translateRich('projects:manage:dialog:note breaking changes')}</p>
        </div>
      )}
      {plan.conflicts.length > 0 && (
        <div
          role="note"
          data-note="incompatibility"
          className="mt-3 flex gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive"
        >
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
          <p>{translateRich('projects:manage:dialog:note incompatibility')}</p>
        </div>
      )}

      <div className="mt-3 flex max-h-[46vh] flex-col gap-4 overflow-y-scroll pr-1" data-plan-changes>
        {groups.map(({ kind, changes: members }) => {
          const look = KIND_LOOKS[kind];
          const Icon = look.icon;
          return (
            <section key={kind} data-change-group={kind} className="flex flex-col gap-1">
              <p role="heading" aria-level={3} className={`flex items-center gap-1.5 text-sm font-semibold ${look.tone}`}>
                <Icon className="size-4" aria-hidden />
                {CHANGE_KIND_LABELS[kind]}
                <span className="font-normal text-muted-foreground">{`· ${members.length}`}</span>
              </p>
              <ul className="flex flex-col gap-1">
                {members.map((c) => (
                  <ChangeLine key={c.name} change={c} />
                ))}
              </ul>
            </section>
          );
        })}

        {versionConflicts.length > 0 && (
          <Section name="version-conflicts" title={t('projects:manage:dialog:package version conflicts', { count: versionConflicts.length })}>
            {versionConflicts.map(([name, c]) => (
              <li key={name} className={boxed}>
                {translateRich('projects:manage:dialog:conflicts with', { pkg: nameOf(name), other: c.packages.map(nameOf).join(', ') })}
              </li>
            ))}
          </Section>
        )}
        {unityConflicts.length > 0 && (
          <Section name="unity-conflicts" title={t('projects:manage:dialog:unity version conflicts', { count: unityConflicts.length })}>
            {unityConflicts.map(([name]) => (
              <li key={name} className={boxed}>
                {translateRich('projects:manage:dialog:package not supported your unity', { pkg: nameOf(name) })}
              </li>
            ))}
          </Section>
        )}
        {legacy.length > 0 && (
          <Section name="legacy" title={t('projects:manage:dialog:files and directories are removed as legacy')}>
            {legacy.map((path, i) => (
              <li key={`${i}:${path}`} className={`${boxed} font-path`}>
                {path}
              </li>
            ))}
          </Section>
        )}
        {unlocked.length > 0 && (
          <Section name="unlocked" title={t('projects:manage:dialog:packages installed in the following directories will be removed')}>
            {unlocked.map((name, i) => (
              <li key={`${i}:${name}`} className={`${boxed} font-path`}>
                {name}
              </li>
            ))}
          </Section>
        )}
      </div>

      <DialogFooter>
        <span className="mr-auto hidden self-center text-sm text-muted-foreground sm:inline">{`${count} package change${count === 1 ? '' : 's'}`}</span>
        <Button disabled={dialog.closing} onClick={() => dialog.close('cancel')}>
          {t('general:button:cancel')}
        </Button>
        <Button variant={careful ? 'destructive' : 'primary'} disabled={dialog.closing || !armed} onClick={() => dialog.close('apply')}>
          {t('projects:manage:button:apply')}
        </Button>
      </DialogFooter>
    </div>
  );
}

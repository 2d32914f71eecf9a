// The program's update dialog: what the check found, then the download and
// the hand-over to the installer.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { callAsyncCommand, commands } from '../bridge/invoke';
import { getStartupInfo } from '../lib/startup';
import { addUpdateProgress, pickLocalized, updateStatusKey, type UpdateDownloadEvent, type UpdateProgress, type UpdateRelease } from '../lib/update';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { Button, LinkText } from './dialogParts';

/** Where "Open Download Page" leads. */
export const DOWNLOAD_PAGE_URL = 'https://orvandel.app/download';

type Phase = { name: 'confirming' } | { name: 'downloading'; progress: UpdateProgress } | { name: 'waitingForRelaunch' };

function UpdateDialog({ release, dialog }: { release: UpdateRelease; dialog: DialogController<boolean> }) {
  const { t, i18n } = useTranslation();
  const [phase, setPhase] = useState<Phase>({ name: 'confirming' });
  const statusKey = updateStatusKey(release.updater_status)!;

  const update = async () => {
    setPhase({ name: 'downloading', progress: { downloaded: 0, total: 100 } });
    const osType = getStartupInfo().osType;
    const [, result] = callAsyncCommand(commands.utilInstallAndUpgrade, { version: release.version }, (e) => {
      if (e?.type === 'DownloadComplete') setPhase({ name: 'waitingForRelaunch' });
      else if (e?.type === 'DownloadProgress') {
        setPhase((p) => {
          const from = p.name === 'downloading' ? p.progress : { downloaded: 0, total: 0 };
          return { name: 'downloading', progress: addUpdateProgress(from, e.received, e.total, osType) };
        });
      }
    });
    try {
      await result;
    } catch (e) {
      dialog.error(e);
    }
  };

  if (phase.name !== 'confirming') {
    const pct = phase.name === 'downloading' && phase.progress.total > 0 ? Math.min(100, (phase.progress.downloaded / phase.progress.total) * 100) : 100;
    return (
      <>
        <DialogHeader>
          <DialogTitle>{t('check update:dialog:title')}</DialogTitle>
        </DialogHeader>
        <p className="my-3 text-sm">{t(phase.name === 'downloading' ? 'check update:dialog:downloading...' : 'check update:dialog:relaunching...')}</p>
        <div className="h-2 w-full overflow-hidden rounded bg-muted" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(pct)}>
          <div className="h-full bg-primary transition-[width]" style={{ width: `${pct}%` }} />
        </div>
      </>
    );
  }

  const disabledHelp =
    release.updater_status === 'UpdaterDisabled'
      ? (pickLocalized(release.updater_disabled_messages, [...(i18n.languages ?? [i18n.language]), 'en']) ??
        t('check update:dialog:new version updater how to upgrade fallback'))
      : null;
  const downloadPage = release.updater_status === 'NoPlatform' || release.updater_status === 'NotUpdatable';
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('check update:dialog:title')}</DialogTitle>
      </DialogHeader>
      <div className="mt-3 flex flex-col gap-3 text-sm">
        <p className="whitespace-pre-wrap">
          {t(statusKey)}
          {disabledHelp !== null && (
            <>
              <br />
              <LinkText text={disabledHelp} />
            </>
          )}
        </p>
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1">
          <dt className="text-muted-foreground">{t('check update:dialog:current version')}</dt>
          <dd>{release.current_version}</dd>
          <dt className="text-muted-foreground">{t('check update:dialog:latest version')}</dt>
          <dd>{release.latest_version}</dd>
        </dl>
        <h3 className="font-semibold">{t('check update:dialog:changelog')}</h3>
        <div className="max-h-64 overflow-auto whitespace-pre-wrap rounded-md bg-muted p-3">
          <LinkText text={release.update_description ?? 'no description is provided'} />
        </div>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('check update:dialog:dismiss')}</Button>
        {downloadPage && (
          <Button onClick={() => commands.utilOpenUrl({ url: DOWNLOAD_PAGE_URL }).catch(() => {})}>{t('check update:dialog:open download page')}</Button>
        )}
        {release.updater_status === 'Updatable' && (
          <Button variant="primary" onClick={() => void update()}>
            {t('check update:dialog:update')}
          </Button>
        )}
      </DialogFooter>
    </>
  );
}

/** Shows the update dialog for a release the check answered; rejects when the update itself failed. */
export function openUpdateDialog(release: UpdateRelease): Promise<boolean | undefined> {
  if (!updateStatusKey(release.updater_status)) {
    return Promise.reject(new Error(`Unexpected object: ${JSON.stringify(release.updater_status)}: updater status`));
  }
  return openSingleDialog(UpdateDialog, { release });
}

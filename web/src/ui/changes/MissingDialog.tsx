// The missing dependencies dialog: the packages no repository offers in a
// fitting version, a retry with pre-release versions, and a search of the
// community catalog for repositories that list them.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CircleAlert, Search } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  NO_NEW_REPOSITORIES,
  PRERELEASE_RETRY_TYPES,
  addedRepositoriesText,
  missingDependenciesOf,
  repositoriesToAdd,
  repositoryTitle,
  stillMissingText,
  type CatalogRepository,
  type MissingDependency,
  type PackageOperation,
} from '../../lib/changes';
import { VPM_CATALOG_URL } from '../../lib/links';
import { queryClient } from '../../queryClient';
import { DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../dialogs';
import { Button, Spinner } from '../dialogParts';
import { toastNormal, toastThrownError } from '../toasts';
import { ExternalLink, translatePlain, translateRich } from '../translate';
import './texts';

export interface RetryOptions {
  forcePrerelease?: boolean;
  suppressMissingDialog: true;
}

export interface MissingDialogInputs {
  dependencies: MissingDependency[];
  operation: PackageOperation;
  projectPath: string;
  /** The operation once more, through the whole change flow; true when it was applied. */
  retry: (options: RetryOptions) => Promise<boolean>;
}

interface CatalogAnswer {
  catalog?: { repositories?: CatalogRepository[] | null } | null;
}
interface RepositoriesInfo {
  user_repositories?: Array<{ url: string | null }> | null;
}

export function MissingDependenciesDialog({ dependencies, operation, retry, dialog }: MissingDialogInputs & { dialog: DialogController<true> }) {
  const { t } = useTranslation();
  const [missing, setMissing] = useState(dependencies);
  const [running, setRunning] = useState<'prerelease' | 'find' | null>(null);
  const [added, setAdded] = useState<string[]>([]);
  const busy = running !== null || dialog.closing;

  const retryWithPrerelease = async () => {
    setRunning('prerelease');
    try {
      if (await retry({ suppressMissingDialog: true, forcePrerelease: true })) dialog.close(true);
    } catch (e) {
      const again = missingDependenciesOf(e);
      if (again) {
        setMissing(again);
        toastNormal(t('projects:manage:missing dependencies:still not found'));
      } else {
        toastThrownError(e);
      }
    } finally {
      setRunning(null);
    }
  };

  const findAndInstall = async () => {
    setRunning('find');
    setAdded([]);
    const titles: string[] = [];
    try {
      const answer = await commands.catalogFetchSwr<CatalogAnswer>();
      const info = await commands.environmentRepositoriesInfo<RepositoriesInfo>();
      const candidates = repositoriesToAdd(
        missing.map(([name]) => name),
        answer?.catalog?.repositories ?? [],
        (info?.user_repositories ?? []).map((r) => r.url),
      );
      for (const repo of candidates) {
        if ((await commands.environmentAddRepository<string>({ url: repo.url, headers: {} })) !== 'Success') continue;
        titles.push(repositoryTitle(repo));
        setAdded([...titles]);
      }
      if (titles.length === 0) {
        toastNormal(NO_NEW_REPOSITORIES);
        return;
      }
      void queryClient.invalidateQueries({ queryKey: ['environmentRepositoriesInfo'] });
      await commands.packagesReload();
      void queryClient.invalidateQueries({ queryKey: ['environmentPackages'] });
      if (await retry({ suppressMissingDialog: true })) {
        toastNormal(addedRepositoriesText(titles));
        dialog.close(true);
      }
    } catch (e) {
      const again = missingDependenciesOf(e);
      if (again) {
        setMissing(again);
        toastNormal(stillMissingText(titles));
      } else {
        toastThrownError(e);
      }
    } finally {
      setRunning(null);
    }
  };

  const status =
    running === 'find'
      ? added.length > 0
        ? translatePlain('projects:manage:missing dependencies:added repositories', { repos: added.join(', ') })
        : translatePlain('projects:manage:missing dependencies:searching catalog')
      : null;

  return (
    <div data-missing-dependencies>
      <DialogHeader>
        <DialogTitle>
          <span className="flex items-center gap-2 text-destructive">
            <CircleAlert className="size-5" aria-hidden />
            {t('projects:manage:dialog:missing dependencies')}
          </span>
        </DialogTitle>
        <p className="text-sm text-muted-foreground">
          {translateRich('projects:manage:dialog:missing dependencies description', undefined, {
            components: { CatalogLink: <ExternalLink href={VPM_CATALOG_URL} /> },
          })}
        </p>
      </DialogHeader>
      <ul className="mt-3 list-disc pl-6 text-sm" data-missing-list>
        {missing.map(([name, range]) => (
          <li key={name} data-missing={name}>
            <code className="font-path">{name}</code>
            {' version '}
            <code className="font-path">{range}</code>
          </li>
        ))}
      </ul>
      {status !== null && (
        <p role="status" className="mt-3 flex items-center gap-2 text-sm text-muted-foreground opacity-80" data-missing-status>
          <Spinner /> {status}
        </p>
      )}
      <DialogFooter>
        <Button disabled={busy} onClick={() => dialog.close(true)}>
          {t('general:button:close')}
        </Button>
        {PRERELEASE_RETRY_TYPES.has(operation.type) && (
          <Button disabled={busy} onClick={() => void retryWithPrerelease()}>
            {t('projects:manage:button:retry with prerelease')}
          </Button>
        )}
        <Button variant="primary" disabled={busy} onClick={() => void findAndInstall()}>
          <Search className="size-4" aria-hidden />
          {t('projects:manage:button:find repositories and install')}
        </Button>
      </DialogFooter>
    </div>
  );
}

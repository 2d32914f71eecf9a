// The body of the VPM Packages tab once the package list and the project's
// details have loaded: the package rows as a plain list (name, installed,
// latest) and the refresh action. The package table takes this place later,
// with the same inputs.
import { RefreshCw } from 'lucide-react';
import type { PackageRow } from '../../lib/packageRows';
import type { RepositoriesInfo } from '../../lib/repositories';
import { versionText } from '../../lib/versions';
import { usePageContext } from './context';

export interface PackagesTabProps {
  projectPath: string;
  rows: readonly PackageRow[];
  repositoriesInfo: RepositoriesInfo | undefined;
  /** The package refresh; the page's loading flag covers it while it runs. */
  onRefresh: () => void;
}

const latestText = (r: PackageRow) => (r.latest.status === 'none' ? '-' : versionText(r.latest.pkg.version));

export function PackagesTab({ rows, onRefresh }: PackagesTabProps) {
  const { isLoading } = usePageContext();
  return (
    <div className="flex flex-col gap-2" data-packages-tab>
      <div className="flex justify-end">
        <button
          type="button"
          aria-label="Refresh packages"
          title="Refresh packages"
          disabled={isLoading}
          onClick={onRefresh}
          className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted disabled:pointer-events-none disabled:opacity-50"
        >
          <RefreshCw size={15} className={isLoading ? 'animate-spin' : ''} />
        </button>
      </div>
      <table className="w-full text-sm">
        <thead className="text-left text-xs text-muted-foreground">
          <tr>
            <th className="px-2 py-1 font-medium">Name</th>
            <th className="px-2 py-1 font-medium">Installed</th>
            <th className="px-2 py-1 font-medium">Latest</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.id} className="border-t border-border" data-package-row={r.id}>
              <td className="px-2 py-1.5">
                <div className="font-medium">{r.displayName}</div>
                <div className="text-xs text-muted-foreground">{r.id}</div>
              </td>
              <td className="px-2 py-1.5 tabular-nums" data-installed>
                {r.installed ? versionText(r.installed.version) : '-'}
              </td>
              <td className="px-2 py-1.5 tabular-nums" data-latest>
                {latestText(r)}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

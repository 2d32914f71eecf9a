// The body of the VPM Packages tab once the package list and the project's
// details have loaded: the package table.
import type { PackageRow } from '../../lib/packageRows';
import type { RepositoriesInfo } from '../../lib/repositories';
import { PackageTable } from './packages/PackageTable';

export interface PackagesTabProps {
  projectPath: string;
  rows: readonly PackageRow[];
  repositoriesInfo: RepositoriesInfo | undefined;
  /** The package refresh; the page's loading flag covers it while it runs. */
  onRefresh: () => void;
}

export function PackagesTab(props: PackagesTabProps) {
  return <PackageTable {...props} />;
}

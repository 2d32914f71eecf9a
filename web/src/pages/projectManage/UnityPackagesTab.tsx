// The body of the Unity Packages tab: the project's imported .unitypackage
// files. Only its place is shown for now.
import { Package } from 'lucide-react';
import { EmptyState } from '../../ui/EmptyState';

export interface UnityPackagesTabProps {
  projectPath: string;
  /** Whether the tab is the one shown. */
  active: boolean;
}

export function UnityPackagesTab(_: UnityPackagesTabProps) {
  return (
    <div data-unity-packages-tab>
      <EmptyState icon={<Package />} title="Unity Packages" hint="The .unitypackage files imported into this project will be listed here." />
    </div>
  );
}

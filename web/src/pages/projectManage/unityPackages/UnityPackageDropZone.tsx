// Files dropped on the Unity Packages tab: each .unitypackage among them is
// added to Resources, with one toast for the whole drop; a drop without any
// is refused with a note. Only drops that land inside the tab's area count
// (the tab panel holding `area`, which reaches below a short list), and only
// while the tab is shown.
import type { RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { dropLandsIn, unityPackagePaths } from '../../../lib/fileDrop';
import { useFileDrops } from '../../../ui/fileDrops';
import { addUnityPackagesFromPaths } from '../../../ui/jobStores';
import { toastInfo } from '../../../ui/toasts';

export function UnityPackageDropZone({ active, area }: { active: boolean; area: RefObject<HTMLElement | null> }) {
  const { t } = useTranslation();
  useFileDrops(active, (drop) => {
    const element = area.current?.closest('[role=tabpanel]') ?? area.current;
    if (!element || !dropLandsIn(drop.position, element.getBoundingClientRect(), window.devicePixelRatio)) return;
    const paths = unityPackagePaths(drop.paths);
    if (paths.length === 0) {
      toastInfo(t('projects:manage:unity packages:toast:not a unitypackage file'));
      return;
    }
    void addUnityPackagesFromPaths(paths);
  });
  return null;
}

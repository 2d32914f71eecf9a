// The English texts of every page but the first setup page, and of the dialogs
// and flows those pages open. The entry's catalogue holds only the frame's texts
// (sidebar, header, menus, toasts, shared dialogs) and the first setup page's;
// this module is loaded with the code of any other page, layout or flow
// (`withPageTexts`), so its texts are in the catalogue before that code renders.
import i18next from 'i18next';
import { PROJECT_LOG_TEXTS } from '../ui/projectLog/texts';
import { OPEN_UNITY_TEXTS } from '../ui/openUnity/texts';
import { UNITY_CHANGE_TEXTS } from '../ui/unityVersionChange/texts';
import { TEMPLATE_TEXTS } from '../pages/templates/texts';
import { PROJECT_MANAGE_TEXTS } from '../pages/projectManage/texts';
import { UNITY_INSTALLS_TEXTS } from '../ui/unityInstallsTexts';
import { BLENDER_INSTALLS_TEXTS } from '../ui/blenderInstallsTexts';
import { PROGRAM_VERSIONS_TEXTS } from '../ui/programVersionsTexts';
import { CREATE_PROJECT_TEXTS } from '../ui/createProject/texts';
import { UNITY_PACKAGES_TEXTS } from '../pages/projectManage/unityPackages/texts';
import { PACKAGE_TABLE_TEXTS } from '../pages/projectManage/packages/texts';
import { BULK_TEXTS } from '../pages/projectManage/packages/bulk/texts';
import { SETTINGS_PAGE_TEXTS } from '../pages/settings/texts';
import { COLLECTION_DIALOG_TEXTS } from '../ui/collections/texts';
import { CUSTOMIZATION_TEXTS } from '../pages/settings/customizationTexts';
import { INFO_TEXTS } from '../pages/settings/infoTexts';
import { COLLECTIONS_PAGE_TEXTS } from '../pages/collections/texts';
import { BLENDER_VERSIONS_TEXTS } from '../pages/blender/texts';
import { BLENDER_MANAGE_TEXTS } from '../pages/blender/manage/texts';
// Texts that modules add to the English catalogue themselves when they load.
// Pages use each other's, so every one is there with the first of them.
import '../ui/backup/texts';
import '../ui/catalog/texts';
import '../ui/changes/texts';
import '../ui/projectControls/texts';
import '../ui/widgets/texts';
import '../pages/collections/detailTexts';
import '../pages/log/texts';
import '../pages/projects/texts';
import '../pages/repositories/texts';
import '../pages/settings/storageTexts';

export const PAGE_TEXTS: Record<string, string> = {
  ...PROJECT_LOG_TEXTS,
  ...OPEN_UNITY_TEXTS,
  ...UNITY_CHANGE_TEXTS,
  ...TEMPLATE_TEXTS,
  ...PROJECT_MANAGE_TEXTS,
  ...UNITY_INSTALLS_TEXTS,
  ...BLENDER_INSTALLS_TEXTS,
  ...PROGRAM_VERSIONS_TEXTS,
  ...CREATE_PROJECT_TEXTS,
  ...UNITY_PACKAGES_TEXTS,
  ...PACKAGE_TABLE_TEXTS,
  ...BULK_TEXTS,
  ...SETTINGS_PAGE_TEXTS,
  ...COLLECTION_DIALOG_TEXTS,
  ...CUSTOMIZATION_TEXTS,
  ...INFO_TEXTS,
  ...COLLECTIONS_PAGE_TEXTS,
  ...BLENDER_VERSIONS_TEXTS,
  ...BLENDER_MANAGE_TEXTS,
};

// These win over the modules' own texts above, whichever loads first.
i18next.addResourceBundle('en', 'translation', PAGE_TEXTS, true, true);

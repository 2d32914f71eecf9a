// Pages loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from './Placeholder';
import { DevPalette } from './DevPalette';

const manage = getRouteApi('/_main/projects/manage');
const repository = getRouteApi('/_main/catalog/repository');
const pkg = getRouteApi('/_main/catalog/$packageId');
const group = getRouteApi('/_main/collections/groups/$collectionId');
const parent = getRouteApi('/_main/collections/$parentId');
const blender = getRouteApi('/_main/blender-projects/manage');
const installs = getRouteApi('/_main/installs');
const plugin = getRouteApi('/_main/plugins/$pluginId/$pageId');

export const RootIndex = () => null;
export const ProjectManage = () => <Placeholder page="projectManage" detail={`Project: ${JSON.stringify(manage.useSearch().projectPath)}`} />;
export const CatalogRepository = () => <Placeholder page="catalogRepository" detail={`Repository: ${JSON.stringify(repository.useSearch().url)}`} />;
export const CatalogPackage = () => <Placeholder page="catalogPackage" detail={`Package: ${pkg.useParams().packageId}`} />;
export const Collections = () => <Placeholder page="collections" />;
export const CollectionsGroups = () => <Placeholder page="collectionsGroups" />;
export const CollectionsGroup = () => <Placeholder page="collectionsGroup" detail={`Group: ${group.useParams().collectionId}`} />;
export const CollectionsParent = () => <Placeholder page="collectionsParent" detail={`Collection: ${parent.useParams().parentId}`} />;
export const BlenderProjects = () => <Placeholder page="blenderProjects" />;
export const BlenderManage = () => <Placeholder page="blenderManage" detail={`Folder: ${JSON.stringify(blender.useSearch().folder)}`} />;
export const Installs = () => {
  const s = installs.useSearch();
  return <Placeholder page="installs" detail={`Tab: ${s.tab ?? 'default'}`} />;
};
export const Log = () => <Placeholder page="log" />;
export const Plugins = () => <Placeholder page="plugins" />;
export const PluginPage = () => {
  const p = plugin.useParams();
  return <Placeholder page="pluginPage" detail={`${p.pluginId} / ${p.pageId}`} />;
};
export const Recommendations = () => <Placeholder page="recommendations" />;
export { DevPalette };
export const SettingsLicenses = () => <Placeholder page="settingsLicenses" />;
export const PackagesRepositories = () => <Placeholder page="packagesRepositories" />;
export const PackagesUserPackages = () => <Placeholder page="packagesUserPackages" />;
export const PackagesUnityPackages = () => <Placeholder page="packagesUnityPackages" />;
export const PackagesTemplates = () => <Placeholder page="packagesTemplates" />;
export const PackagesPresets = () => <Placeholder page="packagesPresets" />;
export const PackagesBlenderAddons = () => <Placeholder page="packagesBlenderAddons" />;
export const PackagesBlenderThemes = () => <Placeholder page="packagesBlenderThemes" />;
export const PackagesBlenderTemplates = () => <Placeholder page="packagesBlenderTemplates" />;
export const SetupAppearance = () => <Placeholder page="setupAppearance" />;
export const SetupUnityHub = () => <Placeholder page="setupUnityHub" />;
export const SetupUnityEditor = () => <Placeholder page="setupUnityEditor" />;
export const SetupBlender = () => <Placeholder page="setupBlender" />;
export const SetupProjectPath = () => <Placeholder page="setupProjectPath" />;
export const SetupBackups = () => <Placeholder page="setupBackups" />;
export const SetupSystemSetting = () => <Placeholder page="setupSystemSetting" />;
export const SetupFinish = () => <Placeholder page="setupFinish" />;

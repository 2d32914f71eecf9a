// The Unity Packages tab; its body lives in unityPackages/.
export { UnityPackagesTab, type UnityPackagesTabProps } from './unityPackages/UnityPackagesTab';

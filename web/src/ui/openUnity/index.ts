// Opening a project in Unity: the flow, the buttons and the launch overlay.
export { launchUnity, openUnity } from './flow';
export { OpenUnityButton, OpenUnityButtonSample, QuickOpenUnity, useUnityRunningMap, type OpenTarget } from './OpenUnityButton';
export { LaunchOverlay, launchOverlay } from './LaunchOverlay';

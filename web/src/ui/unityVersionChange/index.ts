// Changing a project's Unity version, with the SDK migrations and the Unity batch run.
export { changeUnityVersion, type UnityVersionChangeInput } from './flow';

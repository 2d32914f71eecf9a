export { LaunchArgsEditor } from './LaunchArgsEditor';

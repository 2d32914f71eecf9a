export { openCreateProject } from './flow';

// A page loaded on first use or by the idle preloader.
export { ProjectsPage as default } from '../projects/ProjectsPage';

// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { ProjectManagePage } from '../projectManage/ProjectManagePage';

const manage = getRouteApi('/_main/projects/manage');

export default function ProjectManage() {
  const { projectPath } = manage.useSearch();
  // A new project is a new page: nothing of the last one's tabs stays.
  return <ProjectManagePage key={projectPath} projectPath={projectPath} />;
}

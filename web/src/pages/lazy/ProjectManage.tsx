// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const manage = getRouteApi('/_main/projects/manage');

export default function ProjectManage() {
  return <Placeholder page="projectManage" detail={`Project: ${JSON.stringify(manage.useSearch().projectPath)}`} />;
}

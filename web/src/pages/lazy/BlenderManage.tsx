// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const blender = getRouteApi('/_main/blender-projects/manage');

export default function BlenderManage() {
  return <Placeholder page="blenderManage" detail={`Folder: ${JSON.stringify(blender.useSearch().folder)}`} />;
}

// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { ManagePage } from '../blender/manage/ManagePage';

const blender = getRouteApi('/_main/blender-projects/manage');

export default function BlenderManage() {
  const folder = blender.useSearch().folder;
  return <ManagePage folder={typeof folder === 'string' ? folder : ''} />;
}

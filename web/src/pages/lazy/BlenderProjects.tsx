// A page loaded on first use or by the idle preloader.
import '../blender/texts';
import { VersionsPage } from '../blender/VersionsPage';

export default function BlenderProjects() {
  return <VersionsPage />;
}

// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const installs = getRouteApi('/_main/installs');

export default function Installs() {
  const s = installs.useSearch();
  return <Placeholder page="installs" detail={`Tab: ${s.tab ?? 'default'}`} />;
}

import { useSearch } from '@tanstack/react-router';
import { Placeholder } from '../pages/Placeholder';

// These two stay mounted once visited, also while another route is current,
// so they read the search without tying it to their own route.
export function LibraryPage() {
  const search = useSearch({ strict: false }) as { tab?: string };
  return <Placeholder page="library" detail={`Tab: ${search.tab ?? 'unity'}`} />;
}
export function ContentPage() {
  const search = useSearch({ strict: false }) as { tab?: string };
  return <Placeholder page="content" detail={`Tab: ${search.tab ?? 'vpm'}`} />;
}

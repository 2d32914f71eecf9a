// A page loaded on first use or by the idle preloader.
import { RecommendationsList } from '../community/RecommendationsList';

export default function Recommendations() {
  return (
    <div className="flex h-full min-h-0 flex-col gap-3 overflow-auto px-6 pt-5 pb-6" data-page="recommendations">
      <header className="flex flex-wrap items-center gap-3">
        <h1 className="text-2xl font-semibold">Recommendations</h1>
      </header>
      <RecommendationsList />
    </div>
  );
}

// The recommended tools: one card each, with buttons that open their sites.
import { Download, ExternalLink, GitBranch, Sparkle } from 'lucide-react';
import type { ReactNode } from 'react';
import { commands } from '../../bridge/invoke';
import { RECOMMENDATIONS, type Recommendation } from '../../lib/community';
import { toastThrownError } from '../../ui/toasts';

const openUrl = (url: string) => void commands.utilOpenUrl({ url }).catch(toastThrownError);

function LinkButton({ url, icon, children, accent }: { url: string; icon: ReactNode; children: ReactNode; accent?: string }) {
  return (
    <button
      type="button"
      className={`inline-flex h-8 items-center gap-1.5 rounded-md px-3 text-sm font-medium ${accent ? 'text-white hover:opacity-90' : 'border border-border hover:bg-muted'}`}
      style={accent ? { backgroundColor: accent } : undefined}
      onClick={() => openUrl(url)}
    >
      {icon}
      {children}
    </button>
  );
}

function RecommendationCard({ entry }: { entry: Recommendation }) {
  const accent = entry.accentColor;
  return (
    <article
      className="flex flex-col overflow-hidden rounded-xl border border-border bg-card"
      data-recommendation={entry.key}
      aria-labelledby={`recommendation-${entry.key}`}
    >
      {entry.isOrvandelBasis && (
        <div className="flex items-center gap-2 px-4 py-1.5 text-xs font-medium text-white" style={{ backgroundColor: accent }} data-basis>
          <Sparkle size={13} aria-hidden />
          {`Orvandel is a fork of ${entry.name}; this is the upstream project`}
        </div>
      )}
      <div className="flex flex-1 flex-col gap-3 p-4">
        <div className="flex items-center gap-3">
          <div
            className="flex size-10 shrink-0 items-center justify-center rounded-lg text-lg font-bold text-white"
            style={{ backgroundColor: accent }}
            aria-hidden
          >
            {entry.name.charAt(0)}
          </div>
          <div className="min-w-0">
            <h3 id={`recommendation-${entry.key}`} className="text-base font-semibold">
              {entry.name}
            </h3>
            <p className="text-sm text-muted-foreground">{entry.tagline}</p>
          </div>
        </div>
        <p className="text-sm">{entry.description}</p>
        <ul className="space-y-1 text-sm">
          {entry.features.map((f) => (
            <li key={f} className="flex items-center gap-2">
              <span className="size-1.5 shrink-0 rounded-full" style={{ backgroundColor: accent }} aria-hidden />
              {f}
            </li>
          ))}
        </ul>
        <div className="flex flex-wrap gap-1.5 text-xs">
          <span className="rounded-full border border-border px-2 py-0.5">{entry.platforms}</span>
          <span className="rounded-full border border-border px-2 py-0.5">{`${entry.license} license`}</span>
        </div>
      </div>
      <footer className="flex flex-wrap gap-2 border-t border-border px-4 py-3">
        <LinkButton url={entry.downloadUrl} icon={<Download size={14} />} accent={accent}>
          Download
        </LinkButton>
        <LinkButton url={entry.websiteUrl} icon={<ExternalLink size={14} />}>
          Website
        </LinkButton>
        <LinkButton url={entry.githubUrl} icon={<GitBranch size={14} />}>
          Source
        </LinkButton>
      </footer>
    </article>
  );
}

/** The note and the cards, in a grid of one or two columns. */
export function RecommendationsList() {
  return (
    <div className="flex flex-col gap-4" data-recommendations>
      <p className="text-sm text-muted-foreground">Other tools worth knowing about, not affiliated with or bundled with Orvandel, just things worth a look.</p>
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {RECOMMENDATIONS.map((r) => (
          <RecommendationCard key={r.key} entry={r} />
        ))}
      </div>
    </div>
  );
}

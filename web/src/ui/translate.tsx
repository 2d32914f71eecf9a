// Texts in the current language: plain strings for attributes and messages,
// rich elements (markup and component slots) for what is shown.
import type { ReactElement, ReactNode } from 'react';
import { Trans } from 'react-i18next';
import { ExternalLink as ExternalLinkIcon } from 'lucide-react';
import i18next from 'i18next';
import { commands } from '../bridge/invoke';

/** Children with an external-link mark; with `href`, a link opened by the system's handler. */
export function ExternalLink({ href, children }: { href?: string; children?: ReactNode }) {
  const mark = <ExternalLinkIcon className="ml-0.5 inline size-[1.1em] align-text-top" aria-hidden />;
  if (!href) {
    return (
      <span className="inline">
        {children}
        {mark}
      </span>
    );
  }
  return (
    <a
      href={href}
      className="inline underline"
      onClick={(e) => {
        e.preventDefault();
        commands.utilOpenUrl({ url: href }).catch((err) => console.error(err));
      }}
    >
      {children}
      {mark}
    </a>
  );
}

type Components = Record<string, ReactElement> | ReactElement[];

/** The key's text in the current language as an element, its markup turned into elements and its slots filled. */
export function translateRich(key: string, values?: Record<string, unknown>, options?: { components?: Components }): ReactElement {
  const given = options?.components;
  const components = Array.isArray(given) ? Object.assign({}, given, { ExternalLink: <ExternalLink /> }) : { ...given, ExternalLink: <ExternalLink /> };
  return <Trans i18nKey={key} values={values} components={components} shouldUnescape={false} />;
}

/** The key's text as a string, placeholders filled, markup left as it is. */
export function translatePlain(key: string, values?: Record<string, unknown>): string {
  return i18next.t(key, values ?? {}) as string;
}

/** A native map of texts by language: the current language's, else English's, else the fallback. */
export function pickLocalizedText(localization: Record<string, string> | null | undefined, fallback: { plain: string } | { localized: string }): ReactNode {
  for (const code of i18next.languages ?? [i18next.language, 'en']) {
    const text = localization?.[code];
    if (text) return <Trans defaults={text} components={{ ExternalLink: <ExternalLink /> }} />;
  }
  return 'plain' in fallback ? fallback.plain : translatePlain(fallback.localized);
}

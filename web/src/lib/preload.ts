// The idle preloader: once the page has started, every route without a path
// parameter is loaded ahead, one at a time in idle time.

/** What the preloader needs of the router. */
export interface PreloadTarget {
  /** The routes, each with its full path. */
  routesById: object;
  preloadRoute(options: { to: never }): Promise<unknown>;
}

/** Every route URL without a path parameter, "/" or the main layout's entry: what the idle preloader loads. */
export function preloadableUrls(r: PreloadTarget): string[] {
  const urls = new Set<string>();
  for (const route of Object.values(r.routesById) as Array<{ fullPath: string }>) {
    const full = route.fullPath.replace(/\/$/, '');
    if (!full || full.includes('$')) continue;
    urls.add(full);
  }
  return [...urls];
}

/** Preloads the URLs one at a time in idle time, starting 3 s after start. */
export function startIdlePreloader(r: PreloadTarget) {
  const idle = (f: () => void) => ('requestIdleCallback' in window ? window.requestIdleCallback(f, { timeout: 5000 }) : setTimeout(f, 200));
  setTimeout(() => {
    const queue = preloadableUrls(r);
    const next = () => {
      const url = queue.shift();
      if (!url) return;
      idle(() => {
        r.preloadRoute({ to: url as never }).catch(() => {});
        next();
      });
    };
    next();
  }, 3000);
}

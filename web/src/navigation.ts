// The router the page runs with, for flows that navigate from outside a
// component. It imports no page (the route tree imports every page), so
// pages and shared parts can navigate without importing the routes.
import type { AppRouter } from './router';

let registered: AppRouter | null = null;
export function setRouter(r: AppRouter) {
  registered = r;
}
export function getRouter(): AppRouter {
  if (!registered) throw new Error('getRouter() called before the router was initialized');
  return registered;
}

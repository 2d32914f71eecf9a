// Native events that update the query cache for the whole interface, and the
// event stores that follow native flags. Started once when the page loads.
import { useSyncExternalStore } from 'react';
import type { QueryClient } from '@tanstack/react-query';
import { listen } from '../bridge/invoke';
import { createStore } from '../lib/store';
import type { GuiProject } from '../lib/projects';
import { patchProjectsUpdated, type ProjectsUpdatedPayload } from '../lib/projectsUpdated';

/** A boolean that follows a native event; starts false. */
export const projectsUpdateInProgress = createStore(false);

/** Whether the background update of the project records runs ("projects-update-in-progress"). */
export function useProjectsUpdateInProgress(): boolean {
  return useSyncExternalStore(projectsUpdateInProgress.subscribe, projectsUpdateInProgress.get);
}

/** How long "projects-updated" events are gathered before they patch the cached list. */
export const UPDATE_BATCH_MS = 50;

export function startCacheEventRules(client: QueryClient, on: typeof listen = listen): void {
  const keep = (p: Promise<unknown>) => p.catch((e) => console.error(e));
  let pendingUpdates: ProjectsUpdatedPayload[] = [];
  const flushUpdates = () => {
    const events = pendingUpdates;
    pendingUpdates = [];
    client.setQueryData<readonly GuiProject[]>(['environmentProjects'], (list) => (Array.isArray(list) ? patchProjectsUpdated(list, events) : list));
  };
  keep(
    on<ProjectsUpdatedPayload>('projects-updated', (e) => {
      if (!e.payload || typeof e.payload.path !== 'string') return;
      // The background refresh sends one event per project, thousands at once for a large
      // list: the events of one burst patch the cached list in one write.
      pendingUpdates.push(e.payload);
      if (pendingUpdates.length === 1) setTimeout(flushUpdates, UPDATE_BATCH_MS);
    }),
  );
  keep(on<boolean>('projects-update-in-progress', (e) => projectsUpdateInProgress.set(e.payload === true)));
  // A project's (or Blender version's) log: only that identifier's entry is read again; all of them after every log was cleared.
  keep(
    on<string>('project-log-changed', (e) => {
      if (typeof e.payload === 'string') void client.invalidateQueries({ queryKey: ['projectLogsGet', e.payload], exact: true });
    }),
  );
  keep(on('project-logs-cleared-all', () => void client.invalidateQueries({ queryKey: ['projectLogsGet'] })));
}

// The "projects-updated" events applied to the cached project list. The
// interface-wide cache rules use it from the start; the rest of the projects
// page's rules (src/lib/projects.ts) load with that page.
import type { GuiProject } from './projects';

/** The payload of "projects-updated". */
export interface ProjectsUpdatedPayload {
  path: string;
  is_valid: boolean;
  project_type: string;
  unity: string;
  unity_revision: string | null;
}

/**
 * The list after "projects-updated" events, applied in order: the row with an
 * event's path gets the new `is_valid`, and the other three fields only when it
 * is valid. The same list (not a copy) when no event names a row or changes one,
 * so that the background refresh of an unchanged list redraws nothing.
 */
export function patchProjectsUpdated(list: readonly GuiProject[], events: readonly ProjectsUpdatedPayload[]): readonly GuiProject[] {
  let index: Map<string, number> | undefined;
  let copy: GuiProject[] | undefined;
  for (const e of events) {
    index ??= new Map(list.map((p, i) => [p.path, i]));
    const at = index.get(e.path);
    if (at === undefined) continue;
    const row = (copy ?? list)[at];
    const patched: GuiProject = e.is_valid
      ? { ...row, is_valid: true, unity: e.unity, project_type: e.project_type, unity_revision: e.unity_revision }
      : { ...row, is_valid: false };
    const same =
      patched.is_valid === row.is_valid &&
      patched.unity === row.unity &&
      patched.project_type === row.project_type &&
      patched.unity_revision === row.unity_revision;
    if (same) continue;
    copy ??= list.slice();
    copy[at] = patched;
  }
  return copy ?? list;
}

// The selection of the package table: an ordered list of package ids kept in
// memory while the page is open, and the range anchor. A change run's end
// empties it; a new search text or new rows forget the anchor.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { canSelect, clickSelection, EMPTY_SELECTION, selectedAmong, type SelectionState } from '../../../../lib/bulkActions';
import { POST_PACKAGE_CHANGES } from '../../../../lib/changes';
import type { PackageRow } from '../../../../lib/packageRows';

export interface BulkSelection {
  /** The selected ids among the rows, in selection order. */
  ids: string[];
  has(id: string): boolean;
  /** A click on a row's checkbox (or the row with Ctrl or Meta); `range` with Shift held. Stable between renders. */
  click(id: string, range: boolean): void;
  clear(): void;
}

/**
 * `rows` are the table's rows; `displayed` the ids of the rows on screen, in
 * display order (rows of open sections that pass the filters), over which a
 * Shift-click makes its range.
 */
export function useBulkSelection(rows: readonly PackageRow[], displayed: readonly string[], search: string): BulkSelection {
  const [state, setState] = useState<SelectionState>(EMPTY_SELECTION);
  const latest = useRef({ rows, displayed });
  latest.current = { rows, displayed };

  useEffect(() => {
    setState((s) => (s.anchor === null ? s : { ...s, anchor: null }));
  }, [rows, search]);
  useEffect(() => {
    const onChanges = () => setState(EMPTY_SELECTION);
    document.addEventListener(POST_PACKAGE_CHANGES, onChanges);
    return () => document.removeEventListener(POST_PACKAGE_CHANGES, onChanges);
  }, []);

  const click = useCallback((id: string, range: boolean) => {
    const { rows: r, displayed: d } = latest.current;
    const byId = new Map(r.map((row) => [row.id, row]));
    const selectable = (x: string) => {
      const row = byId.get(x);
      return row !== undefined && canSelect(row);
    };
    if (!selectable(id)) return;
    setState((s) => clickSelection(s, id, range, d, selectable));
  }, []);
  const clear = useCallback(() => setState(EMPTY_SELECTION), []);

  return useMemo(() => {
    const ids = selectedAmong(state.selected, rows);
    const set = new Set(ids);
    return { ids, has: (id: string) => set.has(id), click, clear };
  }, [state.selected, rows, click, clear]);
}

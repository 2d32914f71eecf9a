// The import dialog: the package's files as a tree with checkboxes, the
// files that already exist in the project flagged; it answers the paths to
// import (null for the whole package).
import { useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, File, Folder, FolderOpen } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import { buildFileTree, filesUnder, filterFileTree, importAnswer, type FileTreeNode } from '../../../lib/projectUnityPackages';
import { Button, Spinner } from '../../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../../ui/dialogs';

export interface ContentEntry {
  path: string;
  alreadyExists: boolean;
}

export interface ImportAnswer {
  selectedPaths: string[] | null;
}

function Check({ state, onChange, label }: { state: boolean | 'mixed'; onChange: () => void; label: string }) {
  return (
    <input
      type="checkbox"
      aria-label={label}
      checked={state === true}
      ref={(el) => {
        if (el) el.indeterminate = state === 'mixed';
      }}
      onChange={onChange}
    />
  );
}

function ImportDialog({
  projectPath,
  id,
  name,
  dialog,
}: {
  projectPath: string;
  id: string;
  name: string;
  dialog: DialogController<ImportAnswer | undefined>;
}) {
  const { t } = useTranslation();
  const contents = useQuery({
    queryKey: ['unityPackageLibraryListContents', projectPath, id],
    queryFn: () => commands.unityPackageLibraryListContents<ContentEntry[]>({ projectPath, id }),
    retry: false,
    staleTime: 0,
  });
  const entries = useMemo(() => contents.data ?? [], [contents.data]);
  const paths = useMemo(() => entries.map((e) => e.path), [entries]);
  const exists = useMemo(() => new Set(entries.filter((e) => e.alreadyExists).map((e) => e.path)), [entries]);
  const tree = useMemo(() => buildFileTree(paths), [paths]);
  const [unchecked, setUnchecked] = useState<Set<string>>(new Set());
  const [closed, setClosed] = useState<Set<string>>(new Set());
  const [query, setQuery] = useState('');
  const searching = query.trim() !== '';
  const shown = useMemo(() => (searching ? filterFileTree(tree, query) : tree), [tree, query, searching]);
  const selected = paths.filter((p) => !unchecked.has(p)).length;
  const conflicts = exists.size;

  const toggleFiles = (files: string[]) =>
    setUnchecked((u) => {
      const next = new Set(u);
      const allChecked = files.every((f) => !u.has(f));
      for (const f of files) {
        if (allChecked) next.add(f);
        else next.delete(f);
      }
      return next;
    });

  const rows: React.ReactNode[] = [];
  const walk = (nodes: FileTreeNode[], depth: number) => {
    for (const n of nodes) {
      const indent = { paddingLeft: `${depth * 1.25 + 0.5}rem` };
      if (n.children) {
        const files = filesUnder(n);
        const on = files.filter((f) => !unchecked.has(f)).length;
        const open = searching || !closed.has(n.path);
        rows.push(
          <div key={n.path} className="flex items-center gap-1.5 py-0.5 text-sm" style={indent} data-tree-folder={n.path}>
            <button
              type="button"
              aria-label={n.name}
              aria-expanded={open}
              className="text-muted-foreground"
              onClick={() =>
                setClosed((c) => {
                  const next = new Set(c);
                  if (next.has(n.path)) next.delete(n.path);
                  else next.add(n.path);
                  return next;
                })
              }
            >
              {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
            </button>
            <Check state={on === files.length ? true : on === 0 ? false : 'mixed'} onChange={() => toggleFiles(files)} label={n.path} />
            {open ? <FolderOpen className="size-3.5 text-muted-foreground" /> : <Folder className="size-3.5 text-muted-foreground" />}
            <span>{n.name}</span>
          </div>,
        );
        if (open) walk(n.children, depth + 1);
      } else {
        rows.push(
          <div key={n.path} className="flex items-center gap-1.5 py-0.5 text-sm" style={indent} data-tree-file={n.path}>
            <span className="w-3.5" />
            <Check state={!unchecked.has(n.path)} onChange={() => toggleFiles([n.path])} label={n.path} />
            <File className="size-3.5 text-muted-foreground" />
            <span>{n.name}</span>
            {exists.has(n.path) && <span className="text-xs text-warning">{t('projects:manage:unity packages:already exists')}</span>}
          </div>,
        );
      }
    }
  };
  walk(shown, 0);

  const ready = contents.isSuccess;
  const answer = importAnswer(paths, unchecked);
  return (
    <div className="flex max-h-[80vh] w-[36rem] max-w-full flex-col gap-3" data-import-dialog>
      <DialogHeader>
        <DialogTitle>{t('projects:manage:unity packages:dialog:import title', { name })}</DialogTitle>
      </DialogHeader>
      {contents.isPending && (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Spinner /> {t('projects:manage:unity packages:reading contents')}
        </p>
      )}
      {contents.isError && <p className="text-sm text-destructive">{t('projects:manage:unity packages:error:read contents failed')}</p>}
      {ready && (
        <>
          {conflicts > 0 && (
            <p className="rounded border border-warning/40 bg-warning/10 p-2 text-sm" data-conflict-warning>
              {t('projects:manage:unity packages:dialog:conflict warning', {
                count: conflicts,
                files: t('projects:manage:unity packages:n files', { count: paths.length }),
              })}
            </p>
          )}
          <input
            type="search"
            className="rounded border bg-background px-2 py-1 text-sm"
            placeholder={t('projects:manage:unity packages:search files placeholder')}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <div className="flex items-center gap-3 text-xs text-muted-foreground">
            <span data-selected-count>{t('projects:manage:unity packages:n files selected', { selected, count: paths.length })}</span>
            <button type="button" className="text-primary hover:underline" onClick={() => setUnchecked(new Set())}>
              {t('projects:manage:unity packages:button:select all')}
            </button>
            <button type="button" className="text-primary hover:underline" onClick={() => setUnchecked(new Set(paths))}>
              {t('projects:manage:unity packages:button:select none')}
            </button>
          </div>
          <div className="min-h-0 flex-1 overflow-auto rounded border py-1" data-file-tree>
            {rows.length > 0 ? rows : <p className="p-2 text-sm text-muted-foreground">{t('projects:manage:unity packages:no files match', { query })}</p>}
          </div>
        </>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={!ready || selected === 0} onClick={() => dialog.close({ selectedPaths: answer })}>
          {answer === null ? t('projects:manage:unity packages:button:import') : t('projects:manage:unity packages:button:import n files', { count: selected })}
        </Button>
      </DialogFooter>
    </div>
  );
}

/** Asks which files of the item to import; undefined when cancelled. */
export const askImport = (projectPath: string, id: string, name: string) => openSingleDialog(ImportDialog, { projectPath, id, name });

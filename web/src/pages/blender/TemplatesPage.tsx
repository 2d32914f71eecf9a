// The Blender templates page of the resources area: each saved template
// with what it captures and its date, applied to a chosen version or deleted.
import { memo, useMemo, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { applyLabel, type BlenderTemplate, captureLine, readTemplates, searchByName } from '../../lib/blenderLibraryPages';
import type { BlenderInstalledVersion } from '../../lib/blenderVersions';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { observedSize, rowsEnd } from '../../ui/virtualSize';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { SearchBox } from '../../ui/widgets';
import { ORANGE } from './manage/shared';

const NO_TEMPLATES: BlenderTemplate[] = [];
const NO_VERSIONS: BlenderInstalledVersion[] = [];
// A card's height with its gap, before it is measured.
const CARD_HEIGHT = 74;

const TemplateCard = memo(function TemplateCard({ template, versions }: { template: BlenderTemplate; versions: readonly BlenderInstalledVersion[] }) {
  const client = useQueryClient();
  const [folder, setFolder] = useState('');
  const [running, setRunning] = useState(false);
  const apply = async () => {
    setRunning(true);
    try {
      await commands.blenderTemplatesApply({ id: template.id, folder });
      await Promise.all([
        client.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] }),
        client.invalidateQueries({ queryKey: ['blenderVersionThemes'] }),
      ]);
      toastSuccess('Template applied.');
    } catch (e) {
      toastThrownError(e);
    } finally {
      setRunning(false);
    }
  };
  const remove = async () => {
    try {
      await commands.blenderTemplatesDelete({ id: template.id });
    } catch (e) {
      toastThrownError(e);
      return;
    }
    await client.invalidateQueries({ queryKey: ['blenderTemplatesList'] });
    toastSuccess('Template removed.');
  };
  return (
    <div data-template={template.id} className="flex flex-wrap items-center gap-3 rounded-lg border border-border p-3">
      <div className="min-w-0 flex-1">
        <div className="truncate font-semibold">{template.name}</div>
        <div className="text-xs text-muted-foreground" data-capture>
          {captureLine(template)}
        </div>
      </div>
      <select
        aria-label={`Apply ${template.name} to`}
        className="h-8 rounded-md border border-border bg-background px-2 text-sm"
        value={folder}
        onChange={(e) => setFolder(e.target.value)}
      >
        <option value="" disabled>
          Apply to…
        </option>
        {versions.map((v) => (
          <option key={v.folder} value={v.folder}>
            {applyLabel(v)}
          </option>
        ))}
      </select>
      <button
        type="button"
        disabled={folder === '' || running}
        className="inline-flex h-8 items-center rounded-md px-3 text-sm font-medium text-white disabled:opacity-50"
        style={{ background: ORANGE }}
        onClick={() => void apply()}
      >
        {running ? 'Applying…' : 'Apply'}
      </button>
      <button
        type="button"
        aria-label={`Delete ${template.name}`}
        title={`Delete ${template.name}`}
        className="inline-flex size-8 items-center justify-center rounded-md hover:bg-destructive/15 hover:text-destructive"
        onClick={() => void remove()}
      >
        <Trash2 size={14} />
      </button>
    </div>
  );
});

export function TemplatesPage() {
  const [search, setSearch] = useState('');
  const templates =
    useQuery({ queryKey: ['blenderTemplatesList'], queryFn: async () => readTemplates(await commands.blenderTemplatesList()) }).data ?? NO_TEMPLATES;
  const versions =
    useQuery({
      queryKey: ['blenderInstalledVersionsDetailed'],
      queryFn: async () => {
        const list: unknown = await commands.blenderInstalledVersionsDetailed();
        return Array.isArray(list) ? (list as BlenderInstalledVersion[]) : [];
      },
      staleTime: 0,
    }).data ?? NO_VERSIONS;
  const header = useMemo(() => <SearchBox className="w-56" placeholder="Search templates…" value={search} onChange={setSearch} />, [search]);
  useResourcesHeader(header);
  const shown = useMemo(() => searchByName(templates, search), [templates, search]);
  // Only the cards on screen are in the document: the page opens and searches as fast with 20,000 templates as with 20.
  const scrollRef = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => CARD_HEIGHT,
    getItemKey: (i) => shown[i].id,
    overscan: 6,
    initialRect: { width: 0, height: window.innerHeight },
    measureElement: observedSize,
  });
  if (shown.length === 0) {
    return (
      <p className="mx-6 mt-2 rounded-xl border border-border p-8 text-center text-sm text-muted-foreground" data-empty>
        {templates.length === 0
          ? 'No Blender Templates saved yet — open a Blender version\'s "…" menu on its Manage page and choose "Save as Template…".'
          : 'No templates match your search.'}
      </p>
    );
  }
  return (
    <div ref={scrollRef} className="h-full overflow-auto px-6 pt-2 pb-6" data-templates-page>
      <div className="relative" style={{ height: v.getTotalSize() }}>
        {v.getVirtualItems().map((vi) => (
          <div
            key={vi.key}
            ref={v.measureElement}
            data-index={vi.index}
            className="absolute inset-x-0 top-0 pb-2"
            style={{ transform: `translateY(${vi.start}px)` }}
          >
            <TemplateCard template={shown[vi.index]} versions={versions} />
          </div>
        ))}
        {rowsEnd}
      </div>
    </div>
  );
}

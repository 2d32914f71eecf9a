// The Blender versions page: the installed versions in a table, with search,
// the sortable headers and the launch button.
import { useMemo, useState } from 'react';
import { useQueries, useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Check, ChevronDown, ChevronUp, Loader2, RefreshCw } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  type BlenderInstalledVersion,
  type BlenderSortBase,
  type BlenderSorting,
  blenderHeaderClick,
  channelColor,
  filterVersions,
  readBlenderSorting,
  sortVersions,
} from '../../lib/blenderVersions';
import { getRouter } from '../../navigation';
import { queryClient } from '../../queryClient';
import { Button } from '../../ui/dialogParts';
import { EmptyState } from '../../ui/EmptyState';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { usePersistedSet, usePersistedText } from '../../ui/persisted';
import { SearchBox } from '../../ui/widgets';
import { BLENDER_PLAIN_TEXTS } from './texts';

/** The orange brand fill of the launch and download buttons. */
const BRAND = { backgroundColor: '#f97316' };

const LIST_KEY = ['blenderInstalledVersionsDetailed'];
const SORTING_KEY = ['blenderVersionSorting'];
const ORDER_KEY = ['blenderVersionsCustomOrder'];
const RUNNING_KEY = ['blenderVersionsRunningBatch'];

const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const asTexts = (v: unknown): string[] => asList<unknown>(v).filter((x): x is string => typeof x === 'string');
const asFlags = (v: unknown): Record<string, boolean> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, boolean>) : {});

function LaunchButton({ v, running, pending, onLaunch }: { v: BlenderInstalledVersion; running: boolean; pending: boolean; onLaunch: () => void }) {
  const { t } = useTranslation();
  if (running)
    return (
      <Button disabled title={BLENDER_PLAIN_TEXTS.launchRunningTitle}>
        <Check className="size-4 text-green-500" /> {BLENDER_PLAIN_TEXTS.launchRunning}
      </Button>
    );
  if (pending)
    return (
      <Button disabled>
        <Loader2 className="size-4 animate-spin" /> {BLENDER_PLAIN_TEXTS.launchPending}
      </Button>
    );
  return (
    <Button
      className="border-transparent text-white hover:opacity-90"
      style={BRAND}
      title={BLENDER_PLAIN_TEXTS.launchIdleTitle}
      onClick={onLaunch}
      data-folder={v.folder}
    >
      {t('blender:projects:action:open blender')}
    </Button>
  );
}

const HEADERS: [BlenderSortBase | null, string][] = [
  ['channel', 'blender:projects:label:channel'],
  ['version', 'general:version'],
  [null, 'blender:projects:label:branch'],
  ['name', 'general:name'],
  ['category', 'blender:projects:label:type'],
  ['addedAt', 'general:created at'],
  ['lastModified', 'general:last modified'],
  ['addons', 'blender:projects:column:add-ons'],
];

export function VersionsPage() {
  const { t } = useTranslation();
  const listQuery = useQuery({
    queryKey: LIST_KEY,
    queryFn: async () => asList<BlenderInstalledVersion>(await commands.blenderInstalledVersionsDetailed()),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const sorting = readBlenderSorting(
    useQuery({
      queryKey: SORTING_KEY,
      queryFn: async () => readBlenderSorting(await commands.blenderVersionsGetSorting()),
      initialData: 'custom' as BlenderSorting,
      refetchOnMount: 'always',
    }).data,
  );
  const customOrder = useQuery({
    queryKey: ORDER_KEY,
    queryFn: async () => asTexts(await commands.blenderVersionsGetCustomOrder()),
    initialData: [] as string[],
    refetchOnMount: 'always',
  }).data;
  const running = asFlags(useQuery({ queryKey: RUNNING_KEY, queryFn: async () => asFlags(await commands.blenderVersionsRunningBatch()) }).data);
  const [search, setSearch] = usePersistedText('blender-projects-search');
  const [channels] = usePersistedSet('blender-projects-filter-channels');
  const [categories] = usePersistedSet('blender-projects-filter-categories');
  const [pending, setPending] = useState<string | null>(null);

  const [refreshing, setRefreshing] = useState(false);

  const all = useMemo(() => listQuery.data ?? [], [listQuery.data]);
  const visible = useMemo(() => filterVersions(all, { search, channels, categories }), [all, search, channels, categories]);
  const countAnswers = useQueries({
    queries: visible.map((v) => ({
      queryKey: ['blenderExtensionsInstalled', v.folder],
      queryFn: async () => asList<unknown>(await commands.blenderExtensionsInstalled({ versionFolder: v.folder })).length,
      staleTime: 0,
      retry: false,
    })),
  });
  const countsKey = countAnswers.map((a) => a.data ?? -1).join(',');
  const addonCounts = useMemo(() => {
    const counts = new Map<string, number>();
    countsKey.split(',').forEach((c, i) => {
      if (c !== '' && c !== '-1' && visible[i]) counts.set(visible[i].folder, Number(c));
    });
    return counts;
  }, [countsKey, visible]);
  const sorted = useMemo(() => sortVersions(visible, sorting, { all, customOrder, addonCounts }), [visible, sorting, all, customOrder, addonCounts]);

  const refresh = () => {
    if (refreshing) return;
    setRefreshing(true);
    Promise.all([queryClient.invalidateQueries({ queryKey: LIST_KEY }), new Promise((resolve) => setTimeout(resolve, 1500))])
      .then(() => toastSuccess(t('blender:projects:toast:refreshed')))
      .catch(toastThrownError)
      .finally(() => setRefreshing(false));
  };

  const setSorting = (next: BlenderSorting) => {
    const previous = sorting;
    queryClient.setQueryData(SORTING_KEY, next);
    commands.blenderVersionsSetSorting({ sorting: next }).catch((e: unknown) => {
      queryClient.setQueryData(SORTING_KEY, previous);
      toastThrownError(e);
    });
  };
  const launch = (folder: string) => {
    setPending(folder);
    commands
      .blenderVersionLaunch({ folder })
      .catch(toastThrownError)
      .finally(() => {
        setPending((p) => (p === folder ? null : p));
        void queryClient.invalidateQueries({ queryKey: RUNNING_KEY });
      });
  };

  let body;
  if (sorted.length === 0 && all.length === 0) {
    body = listQuery.isFetching ? (
      <div>{t('blender:projects:loading')}</div>
    ) : (
      <EmptyState icon={<Check />} title={BLENDER_PLAIN_TEXTS.emptyTitle} hint={t('blender:projects:empty:no versions')} />
    );
  } else if (sorted.length === 0) {
    body = (
      <EmptyState
        icon={<Check />}
        title={search.trim() !== '' ? t('blender:projects:empty:no search matches', { search }) : t('blender:projects:empty:no filter matches')}
      />
    );
  } else {
    body = (
      <table className="w-full text-sm">
        <thead className="sticky top-0 bg-background">
          <tr>
            {HEADERS.map(([base, key]) => {
              if (base === null) return <th key={key}>{t(key)}</th>;
              const current = sorting === base || sorting === `${base}Reversed`;
              return (
                <th key={key}>
                  <button type="button" className={current ? 'text-primary' : ''} onClick={() => setSorting(blenderHeaderClick(sorting, base))}>
                    {t(key)}
                    {current && sorting.endsWith('Reversed') ? (
                      <ChevronUp className="inline size-3" />
                    ) : (
                      <ChevronDown className={`inline size-3 ${current ? '' : 'invisible'}`} />
                    )}
                  </button>
                </th>
              );
            })}
            <th />
          </tr>
        </thead>
        <tbody>
          {sorted.map((v) => (
            <tr key={v.folder} data-folder={v.folder}>
              <td>
                <span className="mr-1 inline-block size-1.5 rounded-full" style={{ backgroundColor: channelColor(v.channel) }} />
                {v.channel === '' ? BLENDER_PLAIN_TEXTS.custom : v.channel}
              </td>
              <td className="font-bold">{v.version}</td>
              <td>{v.branch ?? <span className="opacity-50">-</span>}</td>
              <td>
                <div>{v.name}</div>
                {v.subtitle && <div className="italic">{v.subtitle}</div>}
                <div className="text-xs text-muted-foreground">{v.path}</div>
              </td>
              <td>{v.category ?? BLENDER_PLAIN_TEXTS.notSet}</td>
              <td>{v.addedAt ? new Date(v.addedAt * 1000).toLocaleString() : '-'}</td>
              <td>{v.lastModified ? new Date(v.lastModified * 1000).toLocaleString() : '-'}</td>
              <td data-addons>{addonCounts.get(v.folder) ?? '…'}</td>
              <td>
                <LaunchButton v={v} running={running[v.folder] === true} pending={pending === v.folder} onLaunch={() => launch(v.folder)} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  }

  return (
    <div data-page="blenderProjects" className="flex h-full flex-col gap-2 p-2">
      <div className="flex items-center gap-2">
        <Button
          title={t('blender:projects:tooltip:refresh')}
          aria-label={t('blender:projects:tooltip:refresh')}
          disabled={refreshing || listQuery.isFetching}
          onClick={refresh}
        >
          <RefreshCw className={`size-4 ${refreshing || listQuery.isFetching ? 'animate-spin' : ''}`} />
        </Button>
        <SearchBox accent="orange" placeholder={t('blender:projects:placeholder:search')} value={search} onChange={setSearch} />
        <Button
          className="ml-auto border-transparent text-white hover:opacity-90"
          style={BRAND}
          onClick={() => void getRouter().navigate({ to: '/installs', search: { tab: 'blender' } as never })}
        >
          {t('blender:projects:button:download blender')}
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">{body}</div>
    </div>
  );
}

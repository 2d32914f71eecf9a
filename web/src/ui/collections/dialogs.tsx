// The dialogs that create, edit, fill and delete groups (collection records)
// and collections (parent collection records). Each closes with its result,
// or null when cancelled; the entry functions run the commands after it.
import { useEffect, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  canSubmitGroup,
  DEFAULT_COLOR,
  fileableCollections,
  groupDialogResult,
  membersAfter,
  parentCollectionDialogResult,
  type GroupDialogResult,
  type GroupItemResult,
  type ParentCollectionDialogResult,
  type ParentCollectionInfo,
} from '../../lib/collections';
import { queryClient } from '../../queryClient';
import { Autocomplete } from '../Autocomplete';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { toastThrownError } from '../toasts';
import { ImagePicker, TagField } from './fields';

/** A group as the dialogs show it. */
export interface GroupRecord {
  id: string;
  name: string;
  description?: string | null;
  coverPath?: string | null;
  bannerPath?: string | null;
  category?: string | null;
  tags?: string[];
  favorite?: boolean;
}

const field = 'h-9 w-full rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring';
export const ACCENT_COLORS_KEY = ['environmentCollectionAccentColorsGet'];
export const PARENT_COLLECTIONS_KEY = ['parentCollectionsList'];

function Labelled({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}

/** Creating (no `group`) or editing a group. */
export function GroupDialog({
  group,
  initialProjectPath,
  dialog,
}: {
  group?: GroupRecord;
  initialProjectPath?: string | null;
  dialog: DialogController<GroupDialogResult | null>;
}) {
  const { t } = useTranslation();
  const editing = group !== undefined;
  const [name, setName] = useState(group?.name ?? '');
  const [description, setDescription] = useState(group?.description ?? '');
  const [tags, setTags] = useState<string[]>(group?.tags ?? []);
  const [coverPath, setCoverPath] = useState<string | null>(group?.coverPath ?? null);
  const [bannerPath, setBannerPath] = useState<string | null>(group?.bannerPath ?? null);
  const [accentColor, setAccentColor] = useState<string | null>(null);
  const accents = useQuery({
    queryKey: ACCENT_COLORS_KEY,
    queryFn: async () => {
      const v = await commands.environmentCollectionAccentColorsGet();
      return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, string>) : {};
    },
    enabled: editing,
  });
  useEffect(() => {
    if (group && accents.data) setAccentColor(accents.data[group.id] ?? null);
  }, [group, accents.data]);

  const submit = () => dialog.close(groupDialogResult({ name, description, coverPath, bannerPath, tags, accentColor }, { editing, initialProjectPath }));
  return (
    <>
      <DialogHeader>
        <DialogTitle>{editing ? t('collections:dialog:title:edit group') : t('collections:dialog:title:new group')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-4">
        <Labelled id="collection-name" label={t('general:name')}>
          <input
            id="collection-name"
            className={field}
            autoFocus
            value={name}
            placeholder={t('collections:dialog:placeholder:name example')}
            onChange={(e) => setName(e.target.value)}
          />
        </Labelled>
        <Labelled id="collection-description" label={t('collections:dialog:label:description')}>
          <input
            id="collection-description"
            className={field}
            value={description}
            placeholder={t('collections:dialog:placeholder:description')}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Labelled>
        <TagField tags={tags} onChange={setTags} />
        {editing && (
          <div className="flex flex-col gap-1">
            <span className="text-sm font-medium">{t('collections:dialog:label:accent color')}</span>
            <div className="flex items-center gap-2">
              <input
                type="color"
                aria-label={t('collections:dialog:aria:group accent color')}
                value={accentColor ?? DEFAULT_COLOR}
                onChange={(e) => setAccentColor(e.target.value)}
                className="h-8 w-12 cursor-pointer rounded border border-border bg-transparent"
              />
              {accentColor !== null && <Button onClick={() => setAccentColor(null)}>{t('general:button:reset')}</Button>}
            </div>
          </div>
        )}
        <ImagePicker label={t('collections:dialog:label:cover with hint')} path={coverPath} onChange={setCoverPath} height="5rem" width="3.5rem" />
        <ImagePicker label={t('collections:dialog:label:banner with hint')} path={bannerPath} onChange={setBannerPath} />
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(null)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={!canSubmitGroup(name, editing, accents.isSuccess)} onClick={submit}>
          {editing ? t('general:button:save') : t('collections:dialog:button:create')}
        </Button>
      </DialogFooter>
    </>
  );
}

const groupOptions = (groups: readonly GroupRecord[]) => groups.map((g) => ({ value: g.id, label: g.name, displayLabel: g.name, keywords: [g.name] }));
const collectionOptions = (collections: readonly ParentCollectionInfo[]) =>
  collections.map((c) => ({ value: c.id, label: c.name, displayLabel: c.name, keywords: [c.name] }));

/** Putting one item into a group: an existing one, or a new one made for it; optionally filed under a collection. */
export function GroupItemDialog({
  name,
  groups,
  collections,
  dialog,
}: {
  name: string;
  groups: GroupRecord[];
  collections: ParentCollectionInfo[];
  dialog: DialogController<GroupItemResult | null>;
}) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState('');
  const [newName, setNewName] = useState('');
  const [coverPath, setCoverPath] = useState<string | null>(null);
  const [bannerPath, setBannerPath] = useState<string | null>(null);
  const [parent, setParent] = useState('');
  const fileable = fileableCollections(collections);
  const parentCollectionId = fileable.some((c) => c.id === parent) ? parent : null;
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('collections:dialog:title:group named', { name })}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3">
        {groups.length > 0 && (
          <section className="flex flex-col gap-2" data-section="add">
            <h3 className="text-sm font-medium">{t('collections:dialog:label:add to a group')}</h3>
            <div className="flex gap-2">
              <Autocomplete
                className="flex-1"
                options={groupOptions(groups)}
                value={chosen}
                onChange={setChosen}
                placeholder={t('collections:dialog:placeholder:choose a group')}
                aria-label={t('collections:dialog:label:add to a group')}
              />
              <Button
                variant="primary"
                disabled={!groups.some((g) => g.id === chosen)}
                onClick={() => dialog.close({ kind: 'add', collectionId: chosen, parentCollectionId })}
              >
                {t('general:button:add')}
              </Button>
            </div>
            <div className="flex items-center gap-2 text-xs text-muted-foreground">
              <span className="h-px flex-1 bg-border" />
              {t('collections:dialog:label:or')}
              <span className="h-px flex-1 bg-border" />
            </div>
          </section>
        )}
        <section className="flex flex-col gap-2" data-section="create">
          <h3 className="text-sm font-medium">{t('collections:dialog:label:create a new group')}</h3>
          <input
            className={field}
            value={newName}
            aria-label={t('collections:dialog:placeholder:new group name')}
            placeholder={t('collections:dialog:placeholder:new group name')}
            onChange={(e) => setNewName(e.target.value)}
          />
          <div className="flex flex-wrap gap-4">
            <ImagePicker label={t('collections:dialog:label:cover')} path={coverPath} onChange={setCoverPath} height="4rem" width="3rem" />
            <ImagePicker label={t('collections:dialog:label:banner')} path={bannerPath} onChange={setBannerPath} height="2.5rem" width="5rem" />
          </div>
          <div>
            <Button
              variant="primary"
              disabled={newName.trim() === ''}
              onClick={() => dialog.close({ kind: 'create', name: newName.trim(), description: null, coverPath, bannerPath, parentCollectionId })}
            >
              {t('collections:dialog:button:create and add')}
            </Button>
          </div>
        </section>
        {fileable.length > 0 && (
          <section className="flex flex-col gap-2" data-section="file under">
            <h3 className="text-sm font-medium">{t('collections:dialog:label:also file under collection')}</h3>
            <Autocomplete
              options={collectionOptions(fileable)}
              value={parent}
              onChange={setParent}
              placeholder={t('collections:dialog:placeholder:choose a collection')}
              aria-label={t('collections:dialog:label:also file under collection')}
            />
          </section>
        )}
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(null)}>{t('general:button:cancel')}</Button>
      </DialogFooter>
    </>
  );
}

/** Choosing one of the groups not yet in a collection. */
export function AddExistingGroupDialog({ groups, dialog }: { groups: GroupRecord[]; dialog: DialogController<GroupRecord | null> }) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState('');
  const group = groups.find((g) => g.id === chosen) ?? null;
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('collections:groups:button:add existing group')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4">
        {groups.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('collections:dialog:empty:no groups to add')}</p>
        ) : (
          <Autocomplete
            options={groupOptions(groups)}
            value={chosen}
            onChange={setChosen}
            placeholder={t('collections:dialog:placeholder:choose a group')}
            aria-label={t('collections:groups:button:add existing group')}
          />
        )}
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(null)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={!group} onClick={() => dialog.close(group)}>
          {t('general:button:add')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The groups of a collection, added and removed at once. */
export function MembershipEditor({ collection, groups }: { collection: ParentCollectionInfo; groups: GroupRecord[] }) {
  const { t } = useTranslation();
  const [members, setMembers] = useState<string[]>(collection.groupIds ?? []);
  const [chosen, setChosen] = useState('');
  const others = groups.filter((g) => !members.includes(g.id));
  const nameOf = (id: string) => groups.find((g) => g.id === id)?.name ?? id;
  const change = async (c: { add: string } | { remove: string }) => {
    try {
      if ('add' in c) await commands.parentCollectionsAddGroup({ id: collection.id, groupId: c.add });
      else await commands.parentCollectionsRemoveGroup({ id: collection.id, groupId: c.remove });
      setMembers((m) => membersAfter(m, c));
      if ('add' in c) setChosen('');
    } catch (e) {
      toastThrownError(e);
    }
    void queryClient.invalidateQueries({ queryKey: PARENT_COLLECTIONS_KEY });
  };
  return (
    <div className="flex flex-col gap-2" data-membership>
      <span className="text-sm font-medium">{t('collections:parent dialog:label:groups in this collection')}</span>
      {members.length > 0 && (
        <ul className="flex max-h-[10rem] flex-col gap-1 overflow-y-auto">
          {members.map((id) => (
            <li key={id} className="flex items-center justify-between rounded bg-muted px-2 py-1 text-sm" data-member={id}>
              <span>{nameOf(id)}</span>
              <button
                type="button"
                className="rounded p-0.5 hover:bg-background"
                title={t('collections:parent dialog:tooltip:remove from this collection')}
                aria-label={t('collections:parent dialog:tooltip:remove from this collection')}
                onClick={() => void change({ remove: id })}
              >
                <X size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {others.length > 0 && (
        <div className="flex gap-2">
          <Autocomplete
            className="flex-1"
            options={groupOptions(others)}
            value={chosen}
            onChange={setChosen}
            placeholder={t('collections:parent dialog:placeholder:add an existing group')}
            aria-label={t('collections:parent dialog:placeholder:add an existing group')}
          />
          <Button disabled={!others.some((g) => g.id === chosen)} onClick={() => void change({ add: chosen })}>
            {t('general:button:add')}
          </Button>
        </div>
      )}
      {groups.length === 0 && members.length === 0 && <p className="text-sm text-muted-foreground">{t('collections:parent dialog:empty:no groups exist')}</p>}
    </div>
  );
}

/** Creating (no `collection`) or editing a collection. */
export function ParentCollectionDialog({
  collection,
  offerFavorites,
  groups,
  dialog,
}: {
  collection?: ParentCollectionInfo;
  offerFavorites: boolean;
  groups: GroupRecord[];
  dialog: DialogController<ParentCollectionDialogResult | null>;
}) {
  const { t } = useTranslation();
  const editing = collection !== undefined;
  const [name, setName] = useState(collection?.name ?? '');
  const [coverPath, setCoverPath] = useState<string | null>(collection?.coverPath ?? null);
  const [isFavorites, setIsFavorites] = useState(false);
  return (
    <>
      <DialogHeader>
        <DialogTitle>{editing ? t('collections:parent dialog:title:edit collection') : t('collections:parent dialog:title:new collection')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-4">
        <Labelled id="parent-collection-name" label={t('general:name')}>
          <input
            id="parent-collection-name"
            className={field}
            autoFocus
            value={name}
            placeholder={t('collections:parent dialog:placeholder:name example')}
            onChange={(e) => setName(e.target.value)}
          />
        </Labelled>
        <ImagePicker label={t('collections:dialog:label:cover')} path={coverPath} onChange={setCoverPath} height="5rem" width="3.5rem" />
        {!editing && offerFavorites && (
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={isFavorites} onChange={(e) => setIsFavorites(e.target.checked)} />
            {t('collections:parent dialog:label:make favorites collection')}
          </label>
        )}
        {editing && collection.isFavorites === true && <DialogDescription>{t('collections:parent dialog:description:favorites autofills')}</DialogDescription>}
        {editing && collection.isFavorites !== true && <MembershipEditor collection={collection} groups={groups} />}
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(null)}>{t('general:button:cancel')}</Button>
        <Button
          variant="primary"
          disabled={name.trim() === ''}
          onClick={() => dialog.close(parentCollectionDialogResult({ name, coverPath, isFavorites }, !editing && offerFavorites))}
        >
          {editing ? t('general:button:save') : t('collections:dialog:button:create')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** A question answered with Delete (true) or Cancel (false). */
export function ConfirmDeleteDialog({ title, description, dialog }: { title: string; description: string; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{description}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" onClick={() => dialog.close(true)}>
          {t('general:button:delete')}
        </Button>
      </DialogFooter>
    </>
  );
}

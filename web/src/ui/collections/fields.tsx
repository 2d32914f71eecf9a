// The fields the group and collection dialogs share: the tag field and the
// image picker.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ImageOff, X } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { commitTag, DEFAULT_COLOR, showTagPlaceholder, tagKeyAction } from '../../lib/collections';
import { queryClient } from '../../queryClient';
import { Button } from '../dialogParts';
import { toastThrownError } from '../toasts';
import { localImageUrl } from '../widgets/banner';

const TAG_COLORS_KEY = ['environmentTagColorsGet'];

const isMap = (v: unknown): v is Record<string, string> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored tag colours; an unreadable answer is no colours. */
function useTagColorMap(): Record<string, string> {
  return (
    useQuery({
      queryKey: TAG_COLORS_KEY,
      queryFn: async () => {
        const v = await commands.environmentTagColorsGet();
        return isMap(v) ? v : {};
      },
    }).data ?? {}
  );
}

/** The tag chips and the input that adds to them. A chip's colour is saved at once, for every page. */
export function TagField({ tags, onChange }: { tags: string[]; onChange: (tags: string[]) => void }) {
  const { t } = useTranslation();
  const colors = useTagColorMap();
  const [input, setInput] = useState('');
  const commit = () => {
    const next = commitTag({ tags, input });
    setInput('');
    if (next.tags !== tags) onChange(next.tags);
  };
  const saveColor = async (tag: string, color: string) => {
    try {
      await commands.environmentTagColorsSet({ tag, color });
    } catch (e) {
      toastThrownError(e);
    }
    void queryClient.invalidateQueries({ queryKey: TAG_COLORS_KEY });
  };
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor="collection-tags" className="text-sm font-medium">
        {t('general:tags')}
      </label>
      <div className="flex flex-wrap items-center gap-1 rounded-md border border-border px-2 py-1" data-tag-field>
        {tags.map((tag) => (
          <span key={tag} className="inline-flex items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-xs" data-tag={tag}>
            <input
              type="color"
              className="size-3.5 cursor-pointer border-0 bg-transparent p-0"
              value={colors[tag] ?? DEFAULT_COLOR}
              title={t('collections:dialog:tooltip:color for tag', { tag })}
              aria-label={t('collections:dialog:tooltip:color for tag', { tag })}
              onChange={(e) => void saveColor(tag, e.target.value)}
            />
            <span>#{tag}</span>
            <button
              type="button"
              className="rounded p-0.5 hover:bg-background"
              aria-label={t('collections:dialog:aria:remove tag', { tag })}
              title={t('collections:dialog:aria:remove tag', { tag })}
              onClick={() => onChange(tags.filter((x) => x !== tag))}
            >
              <X size={12} />
            </button>
          </span>
        ))}
        <input
          id="collection-tags"
          className="min-w-[8rem] flex-1 bg-transparent py-0.5 text-sm outline-none"
          value={input}
          placeholder={showTagPlaceholder(tags) ? t('collections:dialog:placeholder:tag examples') : undefined}
          onChange={(e) => setInput(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            const action = tagKeyAction(e.key, input);
            if (action === 'commit') {
              e.preventDefault();
              commit();
            } else if (action === 'remove last' && tags.length > 0) {
              e.preventDefault();
              onChange(tags.slice(0, -1));
            }
          }}
        />
      </div>
    </div>
  );
}

export interface ImagePickerProps {
  label: string;
  path: string | null;
  onChange: (path: string | null) => void;
  height?: string;
  width?: string;
}

/** A label, a preview of the picture (or an empty box), and the buttons that pick or remove it. */
export function ImagePicker({ label, path, onChange, height = '3.5rem', width = '7rem' }: ImagePickerProps) {
  const { t } = useTranslation();
  const pick = async () => {
    try {
      const picked = await commands.collectionsPickBanner<string | null>();
      if (typeof picked === 'string') onChange(picked);
    } catch (e) {
      toastThrownError(e);
    }
  };
  return (
    <div role="group" aria-label={label} className="flex flex-col gap-1">
      <span className="text-sm font-medium">{label}</span>
      <div className="flex items-center gap-3">
        {path ? (
          <img src={localImageUrl(path)} alt="" style={{ height, width }} className="rounded border border-border object-cover" data-preview />
        ) : (
          <div
            style={{ height, width }}
            className="flex items-center justify-center rounded border border-dashed border-border text-muted-foreground"
            data-empty-preview
          >
            <ImageOff size={16} />
          </div>
        )}
        <Button onClick={() => void pick()}>{path ? t('collections:dialog:button:change image') : t('collections:dialog:button:pick image')}</Button>
        {path && <Button onClick={() => onChange(null)}>{t('collections:dialog:button:remove image')}</Button>}
      </div>
    </div>
  );
}

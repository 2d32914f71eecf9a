// The look of tags: the chip, a list of chips with its "+N" pill, the dot
// before tag names in lists, and the Hidden badge. Tag names always render
// as text.
import type { ComponentType } from 'react';
import { Box, EyeOff, Flame, Gem, Heart, Layers, Music, Palette, Puzzle, Shield, Shirt, Sparkles, Star, Tag, Wand, Wrench, Zap } from 'lucide-react';
import { chipOverflow, tagColor, tagIcon, type TagIcon } from '../../lib/packageLabels';
import { useTagColors, useTagIcons } from './labelQueries';

export const ICON_COMPONENTS: Record<TagIcon, ComponentType<{ size?: number; color?: string; className?: string; 'aria-hidden'?: boolean }>> = {
  tag: Tag,
  star: Star,
  sparkles: Sparkles,
  wrench: Wrench,
  palette: Palette,
  shirt: Shirt,
  layers: Layers,
  zap: Zap,
  shield: Shield,
  wand: Wand,
  box: Box,
  puzzle: Puzzle,
  heart: Heart,
  flame: Flame,
  gem: Gem,
  music: Music,
};

/** A tag's colour and icon as every page shows them. */
export function useTagLook() {
  const colors = useTagColors();
  const icons = useTagIcons();
  return (tag: string) => ({ color: tagColor(tag, colors), icon: tagIcon(tag, icons) });
}

export function TagDot({ tag, color }: { tag: string; color?: string }) {
  const look = useTagLook();
  return <span aria-hidden className="inline-block size-2 shrink-0 rounded-full" style={{ backgroundColor: color ?? look(tag).color }} />;
}

export function chipStyle(color: string) {
  return { color, backgroundColor: `${color}38`, borderColor: `${color}8c` };
}

export function TagChipBody({ tag, color, icon }: { tag: string; color: string; icon: TagIcon | null }) {
  const Icon = icon ? ICON_COMPONENTS[icon] : null;
  return (
    <>
      {Icon ? <Icon size={12} aria-hidden /> : <span aria-hidden className="inline-block size-1.5 shrink-0 rounded-full" style={{ backgroundColor: color }} />}
      <span className="min-w-0 truncate">{tag}</span>
    </>
  );
}

export function TagChip({ tag }: { tag: string }) {
  const { color, icon } = useTagLook()(tag);
  return (
    <span data-tag-chip={tag} className="inline-flex h-6 max-w-40 items-center gap-1 rounded-full border px-2 text-xs font-medium" style={chipStyle(color)}>
      <TagChipBody tag={tag} color={color} icon={icon} />
    </span>
  );
}

/** At most `max` chips, then a grey "+N" pill naming the others in its tooltip; nothing for no tags. */
export function TagChips({ tags, max }: { tags: readonly string[] | undefined; max?: number }) {
  const { shown, rest } = chipOverflow(tags ?? [], max);
  if (shown.length === 0 && rest.length === 0) return null;
  return (
    <span className="inline-flex min-w-0 flex-wrap items-center gap-1" data-tag-chips>
      {shown.map((t) => (
        <TagChip key={t} tag={t} />
      ))}
      {rest.length > 0 && (
        <span title={rest.join(', ')} data-tag-more className="inline-flex h-6 items-center rounded-full bg-muted px-2 text-xs text-muted-foreground">
          +{rest.length}
        </span>
      )}
    </span>
  );
}

export function HiddenBadge() {
  return (
    <span
      data-hidden-badge
      title="Hidden -- only shown because “Show hidden” is on. Use this package's menu to unhide it."
      className="inline-flex h-5 items-center gap-1 rounded-full border border-amber-500/50 bg-amber-500/15 px-1.5 text-[11px] font-medium text-amber-500"
    >
      <EyeOff size={11} aria-hidden />
      Hidden
    </span>
  );
}

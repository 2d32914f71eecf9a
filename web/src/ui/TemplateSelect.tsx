// The template select of the new-project dialog and the template editor:
// templates grouped under Favorites, Built-in, Custom Templates and ZUR
// Templates; a favourite is listed twice but is one choice.
import { Fragment } from 'react';
import { useTranslation } from 'react-i18next';
import { Select } from 'radix-ui';
import { Check, ChevronDown } from 'lucide-react';
import { SELECT_GROUP_KEYS, shownTemplateName, templateIdOfValue, templateSelectGroups, valueOfTemplateId, type CreationTemplate } from '../lib/templates';

export interface TemplateSelectProps {
  value: string;
  onValueChange: (id: string) => void;
  templates: readonly CreationTemplate[];
  favoriteTemplates: readonly string[];
  selectTriggerId?: string;
  /** Leaves out user and creator-tool templates (their ids are made up, so nothing can build on them). */
  excludeNoIdTemplates?: boolean;
  className?: string;
}

export function TemplateSelect({
  value,
  onValueChange,
  templates,
  favoriteTemplates,
  selectTriggerId,
  excludeNoIdTemplates = false,
  className = '',
}: TemplateSelectProps) {
  const { t } = useTranslation();
  const translate = (key: string) => t(key);
  const groups = templateSelectGroups(templates, favoriteTemplates, excludeNoIdTemplates, translate);
  const current = templates.find((x) => x.id === value);
  return (
    <Select.Root value={valueOfTemplateId(value, favoriteTemplates)} onValueChange={(v) => onValueChange(templateIdOfValue(v))}>
      <Select.Trigger
        id={selectTriggerId}
        className={`inline-flex h-9 min-w-0 items-center justify-between gap-2 rounded-md border border-border bg-input px-3 text-sm hover:bg-muted ${className}`}
        data-template-select
      >
        <Select.Value>{current ? shownTemplateName(current, translate) : value}</Select.Value>
        <Select.Icon>
          <ChevronDown size={14} />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content
          position="popper"
          sideOffset={4}
          className="z-50 max-h-[min(24rem,var(--radix-select-content-available-height))] min-w-[var(--radix-select-trigger-width)] overflow-auto rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
        >
          <Select.Viewport>
            {groups.map((g, i) => (
              <Fragment key={g.group}>
                {i > 0 && <Select.Separator className="my-1 h-px bg-border" />}
                <Select.Group>
                  <Select.Label className="px-2 py-1 text-xs font-semibold text-muted-foreground">{t(SELECT_GROUP_KEYS[g.group])}</Select.Label>
                  {g.items.map((item) => (
                    <Select.Item
                      key={item.value}
                      value={item.value}
                      disabled={item.disabledKey !== null}
                      title={item.disabledKey ? t(item.disabledKey) : undefined}
                      className="relative flex cursor-default select-none items-center rounded py-1 pl-6 pr-2 text-sm outline-none data-[disabled]:opacity-50 data-[highlighted]:bg-muted"
                    >
                      <Select.ItemIndicator className="absolute left-1.5 inline-flex">
                        <Check size={12} />
                      </Select.ItemIndicator>
                      <Select.ItemText>{item.label}</Select.ItemText>
                    </Select.Item>
                  ))}
                </Select.Group>
              </Fragment>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}

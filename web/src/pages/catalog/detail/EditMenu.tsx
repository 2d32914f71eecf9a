// The edit menu of the package detail page: tags, nickname, hiding and
// copying the package id.
import { useQueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { Pencil } from 'lucide-react';
import { copyPackageId, openNicknameDialog, setPackageHidden, TagMenuSection } from '../../../ui/packageLabels';
import { MENU_ITEM } from '../../../ui/packageLabels/TagMenuSection';

export function EditMenu({ id, displayName, nickname, hidden }: { id: string; displayName: string; nickname: string | undefined; hidden: boolean }) {
  const client = useQueryClient();
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          aria-label="Edit"
          title="Edit"
          className="inline-flex size-9 items-center justify-center rounded-md border border-border text-muted-foreground hover:bg-muted hover:text-foreground"
        >
          <Pencil size={16} />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          data-edit-menu
          className="z-50 max-h-[80vh] w-60 overflow-auto rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-xl"
        >
          <TagMenuSection packageId={id} kind="dropdown" />
          <DropdownMenu.Separator className="my-1 h-px bg-border" />
          <DropdownMenu.Item className={MENU_ITEM} onSelect={() => void openNicknameDialog(id, displayName, nickname)}>
            {nickname ? 'Edit nickname…' : 'Set nickname…'}
          </DropdownMenu.Item>
          <DropdownMenu.Item className={MENU_ITEM} onSelect={() => void setPackageHidden(client, id, !hidden)}>
            {hidden ? 'Unhide package' : 'Hide package'}
          </DropdownMenu.Item>
          <DropdownMenu.Item className={MENU_ITEM} onSelect={() => void copyPackageId(id)}>
            Copy Package ID
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

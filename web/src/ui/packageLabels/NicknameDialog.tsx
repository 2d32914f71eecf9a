// The nickname dialog: one field, shown instead of the package's own name
// everywhere; a blank text clears it.
import { useState } from 'react';
import { queryClient } from '../../queryClient';
import { Button } from '../dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { setPackageNickname } from './labelQueries';

interface Inputs {
  packageId: string;
  displayName: string;
  nickname: string;
}

function NicknameForm({ displayName, nickname, dialog }: Inputs & { dialog: DialogController<string> }) {
  const [text, setText] = useState(nickname);
  return (
    <form
      className="flex flex-col gap-3"
      data-nickname-dialog
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(text);
      }}
    >
      <DialogHeader>
        <DialogTitle>Nickname</DialogTitle>
      </DialogHeader>
      <label className="flex flex-col gap-1.5 text-sm">
        <span>
          Nickname for <b>{displayName}</b>
        </span>
        <input
          autoFocus
          aria-label="Nickname"
          className="h-9 rounded-md border border-border bg-background px-2.5 outline-none focus:ring-2 focus:ring-primary/50"
          value={text}
          placeholder={displayName}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <p className="text-xs text-muted-foreground">Shown instead of the package&apos;s own name everywhere it appears — leave blank to clear it.</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button type="submit" variant="primary">
          Save
        </Button>
      </DialogFooter>
    </form>
  );
}

/** Asks for the nickname and sets it; Cancel and Escape change nothing. */
export async function openNicknameDialog(packageId: string, displayName: string, nickname: string | undefined | null) {
  const typed = await openSingleDialog(NicknameForm, { packageId, displayName, nickname: nickname ?? '' });
  if (typed === undefined) return;
  await setPackageNickname(queryClient, packageId, typed);
}

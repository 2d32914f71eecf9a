// The switch of the official and curated repositories: Uninstall (asked
// first) turns one off, Reinstall turns it on again.
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { BUILTIN_REPOSITORIES, OFFICIAL_REPO_ID } from '../../lib/catalog';
import { Button } from '../dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastNormal, toastThrownError } from '../toasts';

interface OfficialCuratedState {
  official_ignored: boolean;
  curated_ignored: boolean;
}

export function useOfficialCurated() {
  const client = useQueryClient();
  const state = useQuery({
    queryKey: ['virOfficialCuratedState'],
    queryFn: () => commands.environmentVirOfficialCuratedState<OfficialCuratedState>(),
  });
  const officialIgnored = state.data?.official_ignored;
  const curatedIgnored = state.data?.curated_ignored;
  const isIgnored = (repoId: string) => (repoId === OFFICIAL_REPO_ID ? officialIgnored : curatedIgnored);
  const setIgnored = async (repoId: string, value: boolean) => {
    if (repoId === OFFICIAL_REPO_ID) await commands.environmentSetIgnoreOfficialRepository({ value });
    else await commands.environmentSetIgnoreCuratedRepository({ value });
    await commands.environmentRefetchPackages();
    void client.invalidateQueries({ queryKey: ['virOfficialCuratedState'] });
    void client.invalidateQueries({ queryKey: ['environmentPackages'] });
  };
  return { loaded: state.data !== undefined, officialIgnored, curatedIgnored, isIgnored, setIgnored };
}

function ConfirmUninstall({ name, dialog }: { name: string; dialog: DialogController<true> }) {
  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>{`Uninstall ${name}?`}</DialogTitle>
      </DialogHeader>
      <DialogDescription>
        {`This turns off VIRoze's own ${name} repo. Every package it provides stops showing up anywhere in Orvandel -- Browse, dependency links, Manage Packages -- until you turn it back on. Anything already installed in a project is left alone.`}
      </DialogDescription>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button autoFocus type="submit" variant="destructive">
          Uninstall
        </Button>
      </DialogFooter>
    </form>
  );
}

export function OfficialToggle({ repoId, className = '' }: { repoId: string; className?: string }) {
  const { loaded, isIgnored, setIgnored } = useOfficialCurated();
  const [busy, setBusy] = useState(false);
  const ignored = isIgnored(repoId);
  const name = BUILTIN_REPOSITORIES.find((r) => r.id === repoId)?.name ?? repoId;
  const toggle = async () => {
    if (!ignored && !(await openSingleDialog(ConfirmUninstall, { name }))) return;
    setBusy(true);
    try {
      await setIgnored(repoId, !ignored);
      if (!ignored) toastNormal(`Uninstalled ${name}`, 'remove');
      else toastNormal(`Reinstalled ${name}`, 'insert');
    } catch (e) {
      toastThrownError(e);
    } finally {
      setBusy(false);
    }
  };
  if (!loaded) return null;
  return (
    <Button
      variant={ignored ? 'outline' : 'destructive'}
      className={className}
      disabled={busy}
      data-official-toggle={repoId}
      onClick={(e) => {
        e.stopPropagation();
        void toggle();
      }}
    >
      {ignored ? 'Reinstall' : 'Uninstall'}
    </Button>
  );
}

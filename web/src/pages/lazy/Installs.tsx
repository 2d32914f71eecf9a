// The Installs page: Unity editors with their modules, Blender versions and
// the program itself, one tab each. The address chooses the tab; switching
// tabs inside the page leaves the address as it is.
import { useEffect, useState, type MouseEvent } from 'react';
import { getRouteApi } from '@tanstack/react-router';
import { Download } from 'lucide-react';
import { installsTab, type InstallsTab } from '../../lib/unityInstalls';
import { BlenderTab } from '../../ui/blenderInstalls';
import { ProgramVersionsTab } from '../../ui/programVersions';
import { UnityTab } from '../../ui/unityInstalls';

const installs = getRouteApi('/_main/installs');

const TABS: ReadonlyArray<[InstallsTab, string, string]> = [
  ['unity', 'Unity', 'The Unity editors on this computer. Install new ones or add build modules.'],
  ['blender', 'Blender', 'The Blender versions Orvandel manages. Install, update or remove them.'],
  ['orvandel', 'Orvandel', "Orvandel's own version and updates."],
];

export default function Installs() {
  const search = installs.useSearch();
  const [tab, setTab] = useState<InstallsTab>(() => installsTab(search));
  useEffect(() => setTab(installsTab({ tab: search.tab, channel: search.channel })), [search.tab, search.channel]);
  const blurb = TABS.find(([id]) => id === tab)?.[2] ?? '';
  // A tab switches on the press of the left button already, and on click (the keyboard's).
  const choose = (id: InstallsTab) => (e: MouseEvent) => {
    if (e.type === 'mousedown' && e.button !== 0) return;
    setTab(id);
  };
  return (
    <div className="flex h-full flex-col overflow-auto" data-page="installs" data-tab={tab}>
      <header className="flex flex-wrap items-center gap-4 px-6 pt-5 pb-4">
        <div className="flex size-10 items-center justify-center rounded-xl bg-primary/12 text-primary">
          <Download size={20} />
        </div>
        <div className="min-w-0 flex-1">
          <h1 className="text-2xl font-semibold">Installs</h1>
          <p className="text-sm text-muted-foreground">{blurb}</p>
        </div>
        <div role="tablist" aria-label="Installs" className="flex gap-1 rounded-lg bg-muted p-1">
          {TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onMouseDown={choose(id)}
              onClick={choose(id)}
              className={`rounded-md px-3 py-1 text-sm ${tab === id ? 'bg-card font-medium shadow-sm' : 'text-muted-foreground hover:text-foreground'}`}
            >
              {label}
            </button>
          ))}
        </div>
      </header>
      <div className="flex-1 px-6 pb-6">
        {tab === 'unity' && <UnityTab initialVersion={search.version} />}
        {tab === 'blender' && <BlenderTab initialChannel={search.channel} />}
        {tab === 'orvandel' && <ProgramVersionsTab />}
      </div>
    </div>
  );
}

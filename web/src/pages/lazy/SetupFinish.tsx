// The last setup page: what is still missing, then on to the library.
import { useQuery } from '@tanstack/react-query';
import { CircleAlert } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { BLENDER_INSTALLED_KEY, UNITY_VERSIONS_KEY, usePresentFailure, useSetupSettings, type UnityVersions } from '../setup/parts';

export default function SetupFinish() {
  const settings = useSetupSettings();
  const editors = useQuery({ queryKey: UNITY_VERSIONS_KEY, queryFn: () => commands.environmentUnityVersions<UnityVersions>() });
  const blender = useQuery({ queryKey: BLENDER_INSTALLED_KEY, queryFn: () => commands.blenderVersionsInstalled<string[]>() });
  usePresentFailure(editors);
  usePresentFailure(blender);
  const reminders = [
    !settings.unity_hub && 'Unity Hub was not found. Set it later in Settings.',
    editors.data?.unity_paths.length === 0 && 'No Unity Editor yet. Install one from the Installs page.',
    blender.data?.length === 0 && 'No Blender yet. Add one from the Installs page.',
  ].filter((r): r is string => typeof r === 'string');
  return (
    <div className="flex flex-col items-center gap-4 text-center" data-page="setupFinish">
      <p className="text-muted-foreground">Everything is set up. Orvandel opens next.</p>
      {reminders.length > 0 && (
        <ul className="flex flex-col gap-2 text-left" aria-label="Reminders">
          {reminders.map((r) => (
            <li key={r} className="flex items-center gap-2 text-sm">
              <CircleAlert className="size-4 shrink-0 text-warning" aria-hidden />
              {r}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

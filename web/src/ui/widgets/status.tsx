// The project statuses as the pages read them: overrides per path and the colours in use.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { statusColour, STATUSES } from '../../lib/widgets';
import './texts';

export function useStatusColours(): Record<string, string> | undefined {
  return (
    useQuery({ queryKey: ['environmentStatusColorsGet'], queryFn: () => commands.environmentStatusColorsGet<Record<string, string>>(), retry: false }).data ??
    undefined
  );
}

export function useStatusOverrides(): Record<string, string> {
  return (
    useQuery({
      queryKey: ['environmentProjectStatusOverrides'],
      queryFn: () => commands.environmentProjectStatusOverrides<Record<string, string>>(),
      retry: false,
    }).data ?? {}
  );
}

/** The four statuses with their labels and the colours in use. */
export function StatusList() {
  const { t } = useTranslation();
  const colours = useStatusColours();
  return (
    <ul className="flex flex-col gap-1 text-sm">
      {STATUSES.map((s) => (
        <li key={s.key} className="flex items-center gap-2">
          <span className="size-2.5 rounded-full" style={{ background: statusColour(s.key, colours) }} />
          {t(s.label)}
        </li>
      ))}
    </ul>
  );
}

import { Link, Navigate, Outlet } from '@tanstack/react-router';

const SETTINGS = [
  ['management', 'Management'],
  ['customization', 'Customization'],
  ['keybinds', 'Keybinds'],
  ['performance', 'Performance'],
  ['storage', 'Storage'],
  ['info', 'Info'],
  ['experimental', 'Experimental'],
  ['licenses', 'Licenses'],
] as const;

const PACKAGES = [
  ['repositories', 'Repositories'],
  ['user-packages', 'User Packages'],
  ['unity-packages', 'Unity Packages'],
  ['templates', 'Templates'],
  ['presets', 'Presets'],
  ['blender-addons', 'Blender Add-ons'],
  ['blender-themes', 'Blender Themes'],
  ['blender-templates', 'Blender Templates'],
] as const;

function Section({ base, entries, label }: { base: string; entries: ReadonlyArray<readonly [string, string]>; label: string }) {
  return (
    <div className="flex h-full flex-col">
      <nav aria-label={label} className="flex flex-wrap gap-1 border-b border-border px-4 py-2">
        {entries.map(([path, title]) => (
          <Link
            key={path}
            to={`${base}/${path}` as never}
            className="rounded-md px-2.5 py-1 text-sm text-muted-foreground hover:bg-muted"
            activeProps={{ className: 'bg-muted text-foreground' }}
          >
            {title}
          </Link>
        ))}
      </nav>
      <div className="min-h-0 flex-1 overflow-auto">
        <Outlet />
      </div>
    </div>
  );
}

export const SettingsLayout = () => <Section base="/settings" entries={SETTINGS} label="Settings" />;
export const PackagesLayout = () => <Section base="/packages" entries={PACKAGES} label="Resources" />;
export const SettingsIndex = () => <Navigate to="/settings/management" replace />;

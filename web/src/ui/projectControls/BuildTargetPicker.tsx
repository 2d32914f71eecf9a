// The build target picker of a project form: the target's icon, amber with a
// badge when the project's editor lacks that target's module, and a menu of
// the three targets.
import type { ReactNode } from 'react';
import { DropdownMenu } from 'radix-ui';
import { useRouter } from '@tanstack/react-router';
import { Apple as AppleIcon, Monitor as MonitorIcon, Smartphone as SmartphoneIcon, TriangleAlert as TriangleAlertIcon } from 'lucide-react';
import { lightIcon } from './lightIcon';
import {
  BUILD_TARGET_LABELS,
  BUILD_TARGETS,
  buildTargetTitle,
  isTargetMissing,
  missingModuleWarning,
  projectEditorPath,
  shownBuildTarget,
  type BuildTarget,
  type InstalledModules,
} from '../../lib/projectControls';
import { toastWarning } from '../toasts';
import { useProjectEditorModules } from './editor';
import { memoShown } from '../memoShown';
import { useProjectControlsShared } from './shared';
import { StandInTrigger, useArmed } from './standIn';

const Apple = lightIcon(AppleIcon);
const Monitor = lightIcon(MonitorIcon);
const Smartphone = lightIcon(SmartphoneIcon);
const TriangleAlert = lightIcon(TriangleAlertIcon);

const ICONS: Record<BuildTarget, ReactNode> = {
  Windows: <Monitor size={13} />,
  Android: <Smartphone size={13} />,
  iOS: <Apple size={13} />,
};

type PickerProps = {
  buildTarget: string | null | undefined;
  unityVersion: string;
  projectPath: string;
  disabled?: boolean;
  onSet: (target: BuildTarget) => unknown;
};

/** The picker; inside a list's shared answers it asks nothing of its own. */
export function BuildTargetPicker({ projectPath, ...props }: PickerProps) {
  const shared = useProjectControlsShared();
  if (shared)
    return <Picker {...props} modules={shared.modules(projectEditorPath(shared.storedEditor(projectPath).path, shared.installs, props.unityVersion))} />;
  return <QueriedPicker projectPath={projectPath} {...props} />;
}

function QueriedPicker({ projectPath, ...props }: PickerProps) {
  const { modules } = useProjectEditorModules(projectPath, props.unityVersion);
  return <Picker {...props} modules={modules} />;
}

// A list's step draws it again only when what it shows changes (its project's path is no part of that).
const Picker = memoShown(function Picker({
  buildTarget,
  unityVersion,
  disabled = false,
  onSet,
  modules,
}: Omit<PickerProps, 'projectPath'> & { modules: InstalledModules | null }) {
  const router = useRouter();
  const shown = shownBuildTarget(buildTarget);
  const missing = isTargetMissing(shown, modules);
  const title = buildTargetTitle(shown, buildTarget, missing, unityVersion);
  const choose = (target: BuildTarget) => {
    void onSet(target);
    if (!isTargetMissing(target, modules)) return;
    const text = missingModuleWarning(target, unityVersion);
    toastWarning(
      <div className="flex flex-col gap-2" data-missing-module={target}>
        <span>{text}</span>
        <button
          type="button"
          className="self-start rounded border border-current px-2 py-0.5 text-xs font-medium"
          onClick={() => void router.navigate({ to: '/installs', search: { tab: 'unity' } as never })}
        >
          Open Download Unity
        </button>
      </div>,
    );
  };
  const { armed, arm } = useArmed();
  const trigger = {
    'aria-label': 'Build target',
    title,
    'data-build-target': shown,
    'data-missing': missing || undefined,
    onClick: (e: React.MouseEvent) => e.stopPropagation(),
    className: `relative inline-flex size-6 shrink-0 items-center justify-center rounded border disabled:pointer-events-none disabled:opacity-50 ${
      missing ? 'border-amber-500/60 bg-amber-500/15 text-amber-500' : 'border-border text-muted-foreground hover:bg-muted'
    }`,
  };
  const face = (
    <>
      {ICONS[shown]}
      {missing && <TriangleAlert aria-hidden size={9} className="absolute -right-1 -top-1 fill-amber-500 text-background" />}
    </>
  );
  if (!armed)
    return (
      <StandInTrigger popup="menu" disabled={disabled} onArm={arm} {...trigger}>
        {face}
      </StandInTrigger>
    );
  return (
    <DropdownMenu.Root modal={false} defaultOpen>
      <DropdownMenu.Trigger disabled={disabled} {...trigger}>
        {face}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="start"
          sideOffset={4}
          className="z-50 min-w-[12rem] rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
        >
          <DropdownMenu.RadioGroup value={shown} onValueChange={(v) => choose(v as BuildTarget)}>
            {BUILD_TARGETS.map((target) => (
              <DropdownMenu.RadioItem
                key={target}
                value={target}
                className="flex cursor-default select-none items-center gap-2 rounded px-2 py-1 text-sm outline-none data-[highlighted]:bg-muted data-[state=checked]:font-semibold"
              >
                {ICONS[target]}
                <span className="flex-1">{BUILD_TARGET_LABELS[target]}</span>
                {isTargetMissing(target, modules) && (
                  <span className="rounded bg-amber-500/15 px-1.5 py-0.5 text-[10px] font-medium text-amber-500" data-not-installed>
                    Not installed
                  </span>
                )}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
});

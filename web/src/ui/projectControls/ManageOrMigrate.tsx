// The Manage or Migrate button of a project form, and the prefetch that makes
// the manage page open fast.
import { useRef } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { ArrowRightLeft as ArrowRightLeftIcon, SlidersHorizontal as SlidersHorizontalIcon } from 'lucide-react';
import { lightIcon } from './lightIcon';
import { commands } from '../../bridge/invoke';
import { manageOrMigrate } from '../../lib/projectControls';
import type { GuiProject } from '../../lib/projects';
import { migrateLegacyProject } from './migration';
import { RowAwareButton } from './row';
import { memoShown } from '../memoShown';
import { useProjectControlsShared } from './shared';

const ArrowRightLeft = lightIcon(ArrowRightLeftIcon);
const SlidersHorizontal = lightIcon(SlidersHorizontalIcon);

const PREFETCHED = [
  ['environmentRepositoriesInfo', 'environment_repositories_info', () => commands.environmentRepositoriesInfo()],
  ['environmentPackages', 'environment_packages', () => commands.environmentPackages()],
  ['environmentUnityVersions', 'environment_unity_versions', () => commands.environmentUnityVersions()],
] as const;

type Router = ReturnType<typeof useRouter>;

const manageLocation = (projectPath: string) => ({ to: '/projects/manage', search: { projectPath } as never });

/** What the manage page reads first, fetched while the pointer is on "Manage"; the route's code too. */
export function prefetchManagePage(client: QueryClient, router: Router, projectPath: string) {
  for (const [key, , call] of PREFETCHED) client.prefetchQuery({ queryKey: [key], queryFn: call }).catch(() => {});
  client.prefetchQuery({ queryKey: ['projectDetails', projectPath], queryFn: () => commands.projectDetails({ projectPath }), retry: false }).catch(() => {});
  router.preloadRoute(manageLocation(projectPath) as never).catch(() => {});
}

const COLOURS = {
  green: 'bg-green-700 text-white hover:bg-green-800',
  blue: 'bg-sky-700 text-white hover:bg-sky-800',
} as const;

const BASE = 'inline-flex h-7 shrink-0 items-center justify-center gap-1 rounded-md px-2 text-xs font-medium';

type ButtonProps = { project: GuiProject; size?: 'sm' | 'md'; className?: string };

/** The button; inside a list's shared answers it takes the list's texts. */
export function ManageOrMigrateButton(props: ButtonProps) {
  const shared = useProjectControlsShared();
  return shared ? <ManageButton {...shownProps(props)} t={shared.t} /> : <OwnTextsButton {...props} />;
}

function OwnTextsButton(props: ButtonProps) {
  const { t } = useTranslation();
  return <ManageButton {...shownProps(props)} t={t} />;
}

/** What the button shows of its project, and its path as a function: it only reads it when pressed. */
function shownProps({ project, ...rest }: ButtonProps) {
  return { ...rest, unity: project.unity, projectType: project.project_type, pathOf: () => project.path };
}

type ShownProps = ReturnType<typeof shownProps> & { t: TFunction };

// A list's step draws it again only when what it shows changes (its project's path is no part of that).
const ManageButton = memoShown(
  function ManageButton({ unity, projectType, pathOf, size = 'sm', className = '', t }: ShownProps) {
    const client = useQueryClient();
    const router = useRouter();
    const decision = manageOrMigrate(unity, projectType);
    // A press of the primary button navigates at once; the click that follows is then ignored.
    const pressed = useRef(false);
    const running = useRef(false);
    const openManage = (path: string) => void router.navigate(manageLocation(path));
    const act = () => {
      if (decision.action === 'manage') openManage(pathOf());
      else if (decision.action === 'migrate' && !running.current) {
        running.current = true;
        void migrateLegacyProject(client, pathOf(), openManage).finally(() => (running.current = false));
      }
    };
    const icon = decision.label === 'manage' ? <SlidersHorizontal size={13} /> : <ArrowRightLeft size={13} />;
    return (
      <RowAwareButton
        disabled={decision.action === null}
        tooltipKey={decision.tooltipKey}
        className={`${BASE} ${size === 'md' ? 'h-8 px-3 text-sm' : ''} ${COLOURS[decision.colour]} ${className}`}
        data-manage-or-migrate={decision.label}
        onPointerEnter={() => decision.action === 'manage' && prefetchManagePage(client, router, pathOf())}
        onPointerDown={(e) => {
          if (decision.action !== 'manage' || e.button !== 0 || e.pointerType !== 'mouse') return;
          pressed.current = true;
          act();
        }}
        onClick={(e) => {
          e.stopPropagation();
          if (pressed.current) {
            pressed.current = false;
            return;
          }
          act();
        }}
      >
        {icon}
        {t(decision.label === 'manage' ? 'projects:button:manage' : 'projects:button:migrate')}
      </RowAwareButton>
    );
  },
  ['t'],
);

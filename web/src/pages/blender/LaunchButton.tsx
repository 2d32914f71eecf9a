// The launch button of a Blender version: it follows the running map and the
// one pending launch request.
import { useTranslation } from 'react-i18next';
import { Check, Loader2 } from 'lucide-react';
import type { BlenderInstalledVersion } from '../../lib/blenderVersions';
import { Button } from '../../ui/dialogParts';
import { BLENDER_PLAIN_TEXTS } from './texts';

/** The orange brand fill of the launch and download buttons. */
export const BRAND = { backgroundColor: '#f97316' };

export function LaunchButton({ v, running, pending, onLaunch }: { v: BlenderInstalledVersion; running: boolean; pending: boolean; onLaunch: () => void }) {
  const { t } = useTranslation();
  if (running)
    return (
      <Button disabled title={BLENDER_PLAIN_TEXTS.launchRunningTitle}>
        <Check className="size-4 text-green-500" /> {BLENDER_PLAIN_TEXTS.launchRunning}
      </Button>
    );
  if (pending)
    return (
      <Button disabled>
        <Loader2 className="size-4 animate-spin" /> {BLENDER_PLAIN_TEXTS.launchPending}
      </Button>
    );
  return (
    <Button
      className="border-transparent text-white hover:opacity-90"
      style={BRAND}
      title={BLENDER_PLAIN_TEXTS.launchIdleTitle}
      onClick={onLaunch}
      data-folder={v.folder}
    >
      {t('blender:projects:action:open blender')}
    </Button>
  );
}

// The Unity Editor setup page: installing the version VIRoze uploads with,
// directly, unless it is installed already.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { CircleCheck } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { hasUnityVersion, SETUP_UNITY_VERSION } from '../../lib/setup';
import { getStartupInfo } from '../../lib/startup';
import { Button, Spinner } from '../../ui/dialogParts';
import { toastSuccess } from '../../ui/toasts';
import { InstallLogBox, UNITY_VERSIONS_KEY, useInstallRun, usePresentFailure, type UnityVersions } from '../setup/parts';

export default function SetupUnityEditor() {
  const client = useQueryClient();
  const versions = useQuery({ queryKey: UNITY_VERSIONS_KEY, queryFn: () => commands.environmentUnityVersions<UnityVersions>() });
  usePresentFailure(versions);
  const install = useInstallRun(commands.unityInstallDirect, () => {
    toastSuccess(`Unity ${SETUP_UNITY_VERSION} installed.`);
    void client.invalidateQueries({ queryKey: UNITY_VERSIONS_KEY });
  });
  const installed = hasUnityVersion(versions.data?.unity_paths, SETUP_UNITY_VERSION);
  const linux = getStartupInfo().osType === 'Linux';
  return (
    <div className="flex flex-col gap-4" data-page="setupUnityEditor">
      <p data-install-text>
        VIRoze currently targets Unity <b>{SETUP_UNITY_VERSION}</b> for uploads. Orvandel can download and install it for you now —{' '}
        {linux
          ? 'the same verified install the Installs page uses, unpacked with your own rights (nothing runs with administrator access)'
          : 'the same elevated, verified install the Installs page uses'}
        , no Unity Hub GUI required. You can always install a different version, or add build modules, later from the Installs page.
      </p>
      {versions.isPending ? (
        <Spinner />
      ) : installed ? (
        <p className="flex items-center gap-2 font-medium" data-editor-installed>
          <CircleCheck className="size-5 text-success" aria-hidden />
          Unity {SETUP_UNITY_VERSION} is already installed.
        </p>
      ) : (
        <>
          <div>
            <Button
              variant="primary"
              disabled={install.running}
              onClick={() => void install.start({ version: SETUP_UNITY_VERSION, modules: [], unityPath: null })}
            >
              {install.running ? (
                <>
                  <Spinner />
                  Installing…
                </>
              ) : (
                `Install Unity ${SETUP_UNITY_VERSION}`
              )}
            </Button>
          </div>
          <InstallLogBox lines={install.lines} label="Unity install log" />
        </>
      )}
      <p className="text-sm text-muted-foreground">Not ready yet? You can skip this and install Unity later from the Installs page.</p>
    </div>
  );
}

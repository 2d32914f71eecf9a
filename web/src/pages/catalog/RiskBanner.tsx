// The warning above the catalog that its packages are not reviewed, until
// the user continues past it (for good, or for this visit of the page).
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { TriangleAlert } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { VPM_CATALOG_URL } from '../../lib/links';
import { Button } from '../../ui/dialogParts';
import { toastThrownError } from '../../ui/toasts';
import { openUrl } from './PackageItems';

const RISK_KEY = ['catalogRiskAcknowledged'];

export function RiskBanner() {
  const client = useQueryClient();
  const acknowledged = useQuery({
    queryKey: RISK_KEY,
    queryFn: () => commands.environmentCatalogRiskAcknowledged<boolean>(),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const [dismissed, setDismissed] = useState(false);
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  if (acknowledged.data !== false || dismissed) return null;
  const proceed = async () => {
    if (!remember) {
      setDismissed(true);
      return;
    }
    setBusy(true);
    try {
      await commands.environmentSetCatalogRiskAcknowledged({ acknowledged: true });
      client.setQueryData(RISK_KEY, true);
    } catch (e) {
      toastThrownError(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="alert" data-risk-banner className="flex flex-wrap items-center gap-3 rounded-lg border border-amber-500/50 bg-amber-500/10 px-4 py-3 text-sm">
      <TriangleAlert size={18} className="shrink-0 text-amber-500" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-semibold">Community catalog</div>
        <div className="text-muted-foreground">
          Packages here are submitted by the VPM community and are not reviewed by us. Install only packages you trust.
        </div>
      </div>
      <label className="flex items-center gap-1.5 text-xs">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        Don&apos;t show this again
      </label>
      <Button onClick={() => openUrl(VPM_CATALOG_URL)}>{`Open ${new URL(VPM_CATALOG_URL).hostname}`}</Button>
      <Button variant="warning" disabled={busy} onClick={() => void proceed()}>
        Continue
      </Button>
    </div>
  );
}

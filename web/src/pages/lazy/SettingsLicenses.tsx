// The Licences page: the licences of the components the program is built from,
// from the licences file generated at build time, after the two fixed cards.
import { useEffect, useState, type ReactNode } from 'react';
import { commands } from '../../bridge/invoke';
import { getStartupInfo } from '../../lib/startup';
import {
  BASIS_CLIENT_BUTTON,
  BASIS_CLIENT_SOURCE_URL,
  LAUNCHER_LICENSE_URL,
  LAUNCHER_PROJECT_URL,
  basisClientLicense,
  componentLabel,
  launcherConventionText,
  launcherHeading,
  parseLicenseList,
  type LicenseEntry,
} from '../../lib/licenses';
import { toastError, toastThrownError } from '../../ui/toasts';

// Relative to this script, so that it resolves inside the interface's assets folder.
const LICENSES_FILE = 'licenses.json';

function openAddress(url: string | null) {
  if (url) commands.utilOpenUrl({ url }).catch(toastThrownError);
}

function Card({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <section aria-label={label} className="flex flex-col gap-2 rounded-xl bg-card/60 p-3.5 compact:p-2.5" data-license-card>
      {children}
    </section>
  );
}

/** A licence text in a box of at most 13 rem that scrolls both ways, its scrollbars always shown. */
function LicenseBox({ children }: { children: ReactNode }) {
  return (
    <div className="velmoth-scrollable-card max-h-[13rem] overflow-scroll rounded-lg border border-border bg-card p-2" data-license-box>
      {children}
    </div>
  );
}

function LinkButton({ url, children }: { url: string | null; children: ReactNode }) {
  return (
    <button
      type="button"
      disabled={!url}
      className="text-left text-sm text-primary hover:underline disabled:text-muted-foreground disabled:no-underline"
      onClick={() => openAddress(url)}
    >
      {children}
    </button>
  );
}

/** The generated list's cards, in file order: one per licence text. */
export function LicenseEntryCards({ entries }: { entries: readonly LicenseEntry[] }) {
  return (
    <>
      {entries.map((entry, i) => (
        <Card key={i} label={entry.name}>
          <h3 className="text-base font-semibold">{entry.name}</h3>
          <h4 className="text-sm font-medium text-muted-foreground">Used by:</h4>
          <ul className="flex list-disc flex-col gap-0.5 pl-5">
            {entry.packages.map((p, j) => (
              <li key={j}>
                <LinkButton url={p.url}>{componentLabel(p)}</LinkButton>
              </li>
            ))}
          </ul>
          <LicenseBox>
            <pre className="text-xs whitespace-pre-wrap">{entry.text}</pre>
          </LicenseBox>
        </Card>
      ))}
    </>
  );
}

export default function SettingsLicenses() {
  const [entries, setEntries] = useState<LicenseEntry[] | null>(null);
  useEffect(() => {
    let mounted = true;
    const load = async () => {
      const response = await fetch(new URL(LICENSES_FILE, import.meta.url));
      if (!response.ok) throw new Error(`the licence list answered ${response.status}`);
      return parseLicenseList(await response.json());
    };
    load().then(
      (list) => {
        if (mounted) setEntries(list);
      },
      (e: unknown) => {
        if (!mounted) return;
        console.error('loading the dependency license list failed', e);
        toastError("Couldn't load the dependency license list.");
      },
    );
    return () => {
      mounted = false;
    };
  }, []);
  const osType = getStartupInfo().osType;

  return (
    <div className="flex flex-col gap-2" data-page="settingsLicenses">
      <Card>
        <p className="text-sm">
          This project is built on top of many open-source projects.
          <br />
          Here are the licenses of the projects used in this project:
        </p>
      </Card>
      <Card label="velmoth / PELLIX">
        <h3 className="text-base font-semibold">velmoth / PELLIX</h3>
        <h4 className="text-sm font-medium text-muted-foreground">Basis for:</h4>
        <ul className="list-disc pl-5">
          <li>
            <LinkButton url={BASIS_CLIENT_SOURCE_URL}>{BASIS_CLIENT_BUTTON}</LinkButton>
          </li>
        </ul>
        <LicenseBox>
          <pre className="text-xs whitespace-pre-wrap">{basisClientLicense()}</pre>
        </LicenseBox>
      </Card>
      <Card label={launcherHeading()}>
        <h3 className="text-base font-semibold">{launcherHeading()}</h3>
        <p className="text-sm text-muted-foreground">GPL-3.0 — not MIT. No code from this project is used; see below.</p>
        <h4 className="text-sm font-medium text-muted-foreground">Referenced for:</h4>
        <ul className="list-disc pl-5">
          <li>
            <LinkButton url={LAUNCHER_PROJECT_URL}>{launcherConventionText(osType)}</LinkButton>
          </li>
        </ul>
        <LicenseBox>
          <button
            type="button"
            disabled={!LAUNCHER_LICENSE_URL}
            className="text-sm underline disabled:text-muted-foreground"
            onClick={() => openAddress(LAUNCHER_LICENSE_URL)}
          >
            View the full GPL-3.0 license text
          </button>
        </LicenseBox>
      </Card>
      {entries ? <LicenseEntryCards entries={entries} /> : <p className="text-sm text-muted-foreground">Loading dependency licenses…</p>}
    </div>
  );
}

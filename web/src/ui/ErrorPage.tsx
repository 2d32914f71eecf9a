import { useEffect } from 'react';
import { commands } from '../bridge/invoke';
import { errorToText } from '../lib/errors';
import { getStartupInfo } from '../lib/startup';
import { copyDiagnostics } from './diagnostics';

export function issueUrl(): string {
  const info = getStartupInfo();
  const url = new URL('https://github.com/orvandel/orvandel/issues/new');
  url.searchParams.set('labels', 'bug,velmoth-gui');
  url.searchParams.set('template', '01_gui_bug-report.yml');
  url.searchParams.set('os', `${info.osInfo} - ${info.arch}`);
  url.searchParams.set('webview-version', info.webviewVersion);
  url.searchParams.set('version', `${info.version ?? 'unknown'}${info.commitHash ? ` (${info.commitHash})` : ' (unknown commit)'}`);
  return url.toString();
}

/** The page that replaces the whole frame when a page fails to render. */
export function UnrecoverableErrorPage({ error }: { error: unknown }) {
  useEffect(() => console.error(error), [error]);
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : JSON.stringify(error);
  const stack = error instanceof Error && error.stack ? error.stack : 'No stacktrace provided';
  const report = () => {
    try {
      commands.utilOpenUrl({ url: issueUrl() }).catch(() => {});
    } catch (e) {
      console.error(e);
      alert('Failed to open issue page. Please report this bug manually.');
    }
  };
  return (
    <div className="flex h-full w-full items-center justify-center p-6">
      <div className="flex min-w-[50vw] flex-col gap-3 rounded-xl border border-border bg-card p-6">
        <h1 className="text-xl font-semibold">Client-side unrecoverable error occurred</h1>
        <p>This must be a bug! Please report this bug!</p>
        <div className="flex gap-2">
          <button className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground" onClick={report}>
            Report Issue
          </button>
          <button className="rounded-md border border-border px-3 py-1.5" onClick={() => void copyDiagnostics()}>
            Copy diagnostics
          </button>
        </div>
        <div>Error Message:</div>
        <pre className="whitespace-pre-wrap text-sm">{message ?? errorToText(error)}</pre>
        <div>Stack Trace:</div>
        <pre className="whitespace-pre-wrap text-xs">{stack}</pre>
      </div>
    </div>
  );
}

// The hero banner, the banner and icon menus, local pictures and the
// picture-reset warning.
import { useEffect, useRef, useState, type CSSProperties, type ComponentType, type ReactNode } from 'react';
import { getStartupInfo } from '../../lib/startup';
import { toastWarning } from '../toasts';
import { FloatingMenu, MenuItem, MenuSeparator, useMenuAt } from './menu';

/** A local picture's address on the asset scheme. */
export function localImageUrl(path: string): string {
  const encoded = encodeURIComponent(path);
  return getStartupInfo().osType === 'WindowsNT' || navigator.userAgent.includes('Windows')
    ? `http://asset.localhost/${encoded}`
    : `asset://localhost/${encoded}`;
}

export const PICTURE_RESET = "A picture couldn't be found and was reset to the default.";
export const toastPictureReset = () => toastWarning(PICTURE_RESET);

/** Calls `onError` once per source when the picture fails to load; true once it has loaded. */
export function useImageProbe(src: string | null | undefined, onError?: () => void): boolean {
  const [loaded, setLoaded] = useState<string | null>(null);
  const reported = useRef<string | null>(null);
  const latest = useRef(onError);
  latest.current = onError;
  useEffect(() => {
    if (!src) return;
    let gone = false;
    const img = new Image();
    img.onload = () => !gone && setLoaded(src);
    img.onerror = () => {
      if (gone || reported.current === src) return;
      reported.current = src;
      latest.current?.();
    };
    img.src = src;
    return () => {
      gone = true;
    };
  }, [src]);
  return !!src && loaded === src;
}

export function HeroBanner({
  src,
  onLoadError,
  fallbackStyle,
  FallbackIcon,
  title,
  subtitle,
  logo,
  onContextMenu,
  menu,
  children,
}: {
  src?: string | null;
  onLoadError?: () => void;
  fallbackStyle?: CSSProperties;
  FallbackIcon?: ComponentType<{ className?: string }>;
  title: ReactNode;
  subtitle?: ReactNode;
  logo?: ReactNode;
  onContextMenu?: (e: React.MouseEvent) => void;
  menu?: ReactNode;
  children?: ReactNode;
}) {
  const loaded = useImageProbe(src, onLoadError);
  const style: CSSProperties =
    loaded && src ? { backgroundImage: `url("${src}")`, backgroundSize: 'cover', backgroundPosition: 'center' } : (fallbackStyle ?? {});
  return (
    <div
      className="relative flex h-80 shrink-0 items-center justify-center overflow-hidden"
      style={style}
      onContextMenu={onContextMenu}
      data-hero-banner
      data-banner-loaded={loaded || undefined}
    >
      {!loaded && FallbackIcon && <FallbackIcon className="size-24 text-white/90" />}
      {logo && <div className="absolute left-6 top-1/2 -translate-y-1/2">{logo}</div>}
      <div className="absolute inset-x-0 bottom-0 h-40 bg-gradient-to-t from-card to-transparent" />
      <div className="absolute inset-x-0 bottom-0 flex flex-col gap-1 p-5">
        <h2 className="truncate text-3xl font-bold">{title}</h2>
        {subtitle && <p className="truncate text-sm opacity-70">{subtitle}</p>}
        {children}
      </div>
      {menu}
    </div>
  );
}

/** The banner's right-click menu. */
export function useBannerMenu({
  hasBanner,
  hasLogo,
  onPickBackground,
  onClearBackground,
  onBrowseLogo,
  onClearLogo,
}: {
  hasBanner: boolean;
  hasLogo: boolean;
  onPickBackground: () => void;
  onClearBackground: () => void;
  onBrowseLogo: () => void;
  onClearLogo: () => void;
}) {
  const m = useMenuAt();
  const run = (f: () => void) => () => {
    m.close();
    f();
  };
  const menu = m.at && (
    <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label="Banner">
      <MenuItem label={hasBanner ? 'Replace Custom Background' : 'Set Custom Background'} onClick={run(onPickBackground)} />
      {hasBanner && <MenuItem destructive label="Clear Custom Background" onClick={run(onClearBackground)} />}
      <MenuSeparator />
      {hasLogo ? (
        <MenuItem destructive label="Clear Custom Logo" onClick={run(onClearLogo)} />
      ) : (
        <MenuItem label="Browse Custom Logo Image…" onClick={run(onBrowseLogo)} />
      )}
    </FloatingMenu>
  );
  return { onContextMenu: m.open, close: m.close, menu };
}

/** The icon's right-click menu. */
export function useIconMenu({ hasIcon, onPickIcon, onResetIcon }: { hasIcon: boolean; onPickIcon: () => void; onResetIcon: () => void }) {
  const m = useMenuAt();
  const run = (f: () => void) => () => {
    m.close();
    f();
  };
  const menu = m.at && (
    <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label="Icon">
      <MenuItem label={hasIcon ? 'Change Icon…' : 'Set Custom Icon…'} onClick={run(onPickIcon)} />
      {hasIcon && <MenuItem destructive label="Reset Icon" onClick={run(onResetIcon)} />}
    </FloatingMenu>
  );
  return { onContextMenu: m.open, menu };
}

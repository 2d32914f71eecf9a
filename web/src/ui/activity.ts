// Whether the window is active (focused and visible), for slower polls and
// a lower process priority in the background.
import { commands } from '../bridge/invoke';

export const isWindowInactive = () => document.documentElement.hasAttribute('data-window-inactive');

export function onWindowActivity(listener: (active: boolean) => void): () => void {
  const h = (e: Event) => listener((e as CustomEvent<boolean>).detail);
  window.addEventListener('window-activity', h);
  return () => window.removeEventListener('window-activity', h);
}

export const activityInterval = (active: number, inactive: number) => () => (isWindowInactive() ? inactive : active);

export function startWindowActivity(changePriority: boolean): () => void {
  let focused: boolean = true;
  let last: boolean | null = null;
  let stopped = false;
  const evaluate = () => {
    if (stopped) return;
    const active = focused && document.visibilityState === 'visible';
    if (active === last) return;
    last = active;
    const root = document.documentElement;
    if (active) root.removeAttribute('data-window-inactive');
    else root.setAttribute('data-window-inactive', '');
    if (changePriority) commands.utilSetBackgroundPriority({ background: !active }).catch(() => {});
    window.dispatchEvent(new CustomEvent('window-activity', { detail: active }));
  };
  const onFocus = () => {
    focused = true;
    evaluate();
  };
  const onBlur = () => {
    focused = false;
    evaluate();
  };
  window.addEventListener('focus', onFocus);
  window.addEventListener('blur', onBlur);
  document.addEventListener('visibilitychange', evaluate);
  focused = document.hasFocus();
  evaluate();
  return () => {
    stopped = true;
    window.removeEventListener('focus', onFocus);
    window.removeEventListener('blur', onBlur);
    document.removeEventListener('visibilitychange', evaluate);
    document.documentElement.removeAttribute('data-window-inactive');
  };
}

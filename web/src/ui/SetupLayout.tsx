import type { PointerEvent } from 'react';
import { Outlet } from '@tanstack/react-router';
import { commands } from '../bridge/invoke';

export const INTERACTIVE =
  'button, a, input, textarea, select, label, summary, [contenteditable=true], [role=button], [role=combobox], [role=checkbox], [role=switch], [role=slider], [role=radio], [role=tab], [role=option], [role=menuitem], [role=dialog], [role=menu], [role=listbox], [data-no-drag]';

/** Whether a press on `target` inside `area` should move the window: not on a control, not in a scrollbar. */
export function pressDragsWindow(target: Element, area: Element, offsetX: number, offsetY: number): boolean {
  if (target.closest(INTERACTIVE)) return false;
  const el = target as HTMLElement;
  return !(offsetX >= el.clientWidth || offsetY >= el.clientHeight) || el === area;
}

/** The first-run frame: no sidebar; empty areas move the window. */
export function SetupLayout() {
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    if (target.closest(INTERACTIVE)) return;
    if (e.nativeEvent.offsetX >= target.clientWidth || e.nativeEvent.offsetY >= target.clientHeight) return;
    e.preventDefault();
    if (e.detail >= 2) commands.windowMaximizeToggle().catch(() => {});
    else commands.windowStartDrag().catch(() => {});
  };
  return (
    <div className="flex h-full w-full select-none flex-col" onPointerDown={onPointerDown}>
      <Outlet />
    </div>
  );
}

// The launch-arguments editor's model: a reorderable list of texts, whether
// the list is in use (customised) or the defaults apply, and the presets
// that add arguments.

import { entriesOf, valuesOf, type ListEntry } from './reorderableList';

export interface LaunchArgsPreset {
  label: string;
  args: readonly string[];
  hover: string;
}

export const LAUNCH_ARG_PRESETS: readonly LaunchArgsPreset[] = [
  {
    label: 'Cap CPU Workers',
    args: ['-job-worker-count', '4'],
    hover: "-job-worker-count N -- caps background job threads to N, so shader compilation/asset imports don't eat every core",
  },
  {
    label: 'Low Power GPU',
    args: ['-force-low-power-device'],
    hover: '-force-low-power-device -- render on the integrated GPU instead of a discrete one, on a hybrid-graphics laptop',
  },
  {
    label: 'Force D3D11',
    args: ['-force-d3d11'],
    hover: '-force-d3d11 -- force Direct3D 11 instead of D3D12/Vulkan, a common workaround for a graphics-driver crash',
  },
  { label: 'Force Vulkan', args: ['-force-vulkan'], hover: '-force-vulkan -- force the Vulkan graphics API' },
  {
    label: 'Disable GPU Skinning',
    args: ['-disable-gpu-skinning'],
    hover: '-disable-gpu-skinning -- compute mesh skinning on the CPU instead, a workaround for some GPU-driver issues',
  },
];

export interface LaunchArgsState {
  customising: boolean;
  entries: ListEntry<string>[];
}

/** Customised when the owner passes a list of its own (null: the defaults apply); the list starts from it, else from the defaults. */
export const initialLaunchArgs = (initial: readonly string[] | null, defaults: readonly string[]): LaunchArgsState => ({
  customising: initial !== null,
  entries: entriesOf(initial ?? defaults),
});

/** The value to store: the list while customised, else null (the defaults apply). */
export const launchArgsValue = (s: LaunchArgsState): string[] | null => (s.customising ? valuesOf(s.entries) : null);

export const EMPTY_ARGUMENTS_KEY = 'projects:hint:some arguments are empty';
/** The error while customised with an empty entry, else null. */
export const launchArgsError = (s: LaunchArgsState): string | null => (s.customising && s.entries.some((e) => e.value === '') ? EMPTY_ARGUMENTS_KEY : null);

/** A preset turns customising on and appends its arguments, unless the list already holds its first one. */
export function applyPreset(s: LaunchArgsState, preset: LaunchArgsPreset): LaunchArgsState {
  if (s.entries.some((e) => e.value === preset.args[0])) return s;
  return { customising: true, entries: [...s.entries, ...entriesOf(preset.args)] };
}

/** Whether the current value differs from the one saved last (compared as JSON text). */
export const launchArgsChanged = (current: readonly string[] | null, saved: readonly string[] | null) => JSON.stringify(current) !== JSON.stringify(saved);

// The package change flow, as pages and the plugin host call it.
export { applyChanges, applyChangesMutation, applyPendingChanges, mutateApplyChanges, runStartAction, type ApplyChangesOptions } from './flow';

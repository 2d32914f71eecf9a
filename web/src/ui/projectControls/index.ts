// The settings controls every project form carries.
export { RowAwareButton, RowReasonTooltip, NormalRowTooltip, RowStateContext, useRowState } from './row';
export { CategoryOverrideContext, useCategoryOverride, useCategoryOverrideValue } from './categoryOverride';
export { CategorySelect } from './CategorySelect';
export { refreshStoredEditorsOnListReads, UnityEditorSelect } from './editor';
export { BuildTargetPicker } from './BuildTargetPicker';
export { ManageOrMigrateButton, prefetchManagePage } from './ManageOrMigrate';
export { copyBeforeMigration, migrateLegacyProject } from './migration';
export { ProjectControlsProvider } from './shared';

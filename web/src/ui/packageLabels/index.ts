// Package tags, nicknames and the hidden mark, as every page shows them.
export { HiddenBadge, TagChip, TagChips, TagDot, useTagLook } from './Chips';
export { TagMenuSection } from './TagMenuSection';
export { openTagEditorDialog } from './TagEditorDialog';
export { openAssignTagDialog } from './AssignTagDialog';
export { openNicknameDialog } from './NicknameDialog';
export { openLabelsManagerDialog } from './LabelsManagerDialog';
export * from './labelQueries';
export { copyPackageId } from './copyPackageId';

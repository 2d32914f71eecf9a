export { BulkControls } from './Controls';
export { BulkChip, rowToggleClick, SelectCheckbox } from './RowParts';
export { useBulkSelection, type BulkSelection } from './selection';
export { confirmStartAction } from './StartActionDialog';

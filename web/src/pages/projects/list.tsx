// The project list's own code (its rows, their menus and controls, the
// windowing and drag and drop), apart from the page's: the page loads it once
// the window has painted, while the list's answers travel, so that a window
// opening on the page draws its frame without evaluating it first.
export { GridView, LibraryView, ListView } from './views';
export { RowSharedProvider } from './forms';

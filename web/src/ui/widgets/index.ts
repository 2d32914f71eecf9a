// The shared list widgets.
export { FloatingMenu, MenuItem, MenuSeparator, moveMenuFocus, StatusSection, useMenuAt, type MenuAt } from './menu';
export { FavoriteStar, SearchBox, SectionCard, StatTile, ViewModeToggle } from './controls';
export { HeroBanner, localImageUrl, PICTURE_RESET, toastPictureReset, useBannerMenu, useIconMenu, useImageProbe } from './banner';
export { DiskUsage } from './DiskUsage';
export { useStatusColours, useStatusOverrides, StatusList } from './status';
export { CategoryDropdownView, CheckToggle, CollapsibleSectionHeader, POPOVER_CLASS, type DropdownItem } from './sections';

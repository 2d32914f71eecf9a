// What the catalog, package detail and repository listing pages share.
export * from './queries';
export { useCatalogMembership, useLatest, type CatalogMembership } from './membership';
export { OfficialToggle, useOfficialCurated } from './OfficialToggle';
export { openCustomDatabasesDialog } from './CustomDatabasesDialog';

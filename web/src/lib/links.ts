// Addresses of outside websites that more than one page links to.

/** The community VPM Catalog's website: its directory of repositories and packages. */
export const VPM_CATALOG_URL = 'https://catalog.viroze-vpm.org/';

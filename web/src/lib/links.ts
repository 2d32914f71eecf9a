// Addresses of outside websites that more than one page links to.

/** The community VPM Catalog's website: its directory of repositories and packages. */
export const VPM_CATALOG_URL = 'https://catalog.viroze-vpm.org/';

/** The community catalog's page of a package. */
export const vpmCatalogPackageUrl = (id: string) => `${VPM_CATALOG_URL}packages/${encodeURIComponent(id)}/`;

/** The community catalog's page about itself. */
export const VPM_CATALOG_ABOUT_URL = `${VPM_CATALOG_URL}about/`;

/** VPMM's website. */
export const VPMM_URL = 'https://vpmm.viroze-vpm.org/';

/** VPMM's page of a package. */
export const vpmmPackageUrl = (id: string) => `${VPMM_URL}packages/${encodeURIComponent(id)}`;

/** Unity's documentation site. */
export const UNITY_DOCS_URL = 'https://docs.unity3d.com/';

/** The Blender extensions service's page about itself. */
export const BLENDER_EXTENSIONS_ABOUT_URL = 'https://extensions.blender.org/about/';

/** The Blender development fund's site. */
export const BLENDER_FUND_URL = 'https://fund.blender.org/';

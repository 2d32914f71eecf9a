// A page loaded on first use or by the idle preloader.
export { CatalogPage as default } from '../catalog/CatalogPage';

// The English texts of the custom databases dialog.
import i18next from 'i18next';

export const CUSTOM_DATABASE_TEXTS: Record<string, string> = {
  'custom databases:title': 'Databases',
  'custom databases:description':
    'Extra places to find packages, alongside the VPM Catalog and VPMM -- any listing you host yourself. Credentials stay on this computer and are only sent to the address you give.',
  'custom databases:empty state': 'No extra databases yet.',
  'custom databases:badge:vpmm account': 'VPMM account',
  'custom databases:add heading': 'Add your own listing',
  'custom databases:add description':
    'Any VPM listing URL you host (the same address you would add as a repository). Add a header if the listing needs a login.',
  'custom databases:placeholder:name': 'Name (optional)',
  'custom databases:label:header name': 'Header name',
  'custom databases:placeholder:header name': 'Authorization',
  'custom databases:label:header value': 'Header value (optional)',
  'custom databases:placeholder:header value': 'Bearer …',
  'custom databases:toast:added': 'Database added.',
  'custom databases:toast:enabled': 'Database enabled.',
  'custom databases:toast:disabled': 'Database disabled.',
  'custom databases:toast:removed': 'Database removed.',
};

// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', CUSTOM_DATABASE_TEXTS, true, false);

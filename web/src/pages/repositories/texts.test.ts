import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import i18next from '../../i18n';
import { duplicateName } from '../../lib/repositories';
import { REPOSITORY_TEXTS } from './texts';
import { translateRich } from '../../ui/translate';

describe('names from remote documents', () => {
  it('names the built-in repositories by their fixed names', () => {
    expect(duplicateName('com.viroze.repos.curated', 'Official', 'Curated')).toBe('Curated');
    expect(duplicateName('com.viroze.repos.official', 'Official', 'Curated')).toBe('Official');
    expect(duplicateName('My Repo', 'Official', 'Curated')).toBe('My Repo');
  });

  it.each(['<b>bold</b>', '<0>slot</0>', '<ExternalLink>x</ExternalLink>', '&lt;i&gt;'])('inserts %j as text, never as markup', (name) => {
    i18next.addResourceBundle('en', 'translation', REPOSITORY_TEXTS, true, false);
    const html = renderToStaticMarkup(createElement(() => translateRich('vpm repositories:dialog:confirm remove description', { name })));
    const escaped = name.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    expect(html).toBe(`Do you want to remove the repository <b>${escaped}</b>?`);
  });
});

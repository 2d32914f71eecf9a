import { describe, expect, it } from 'vitest';

describe('names in translated rich texts', () => {
  it('are inserted as text: markup comes from the catalogue only', async () => {
    const { renderToStaticMarkup } = await import('react-dom/server');
    await import('../i18n');
    await import('../pages/projects/texts');
    const { translateRich } = await import('./translate');
    const html = (key: string, name: string) => renderToStaticMarkup(translateRich(key, { name }));
    expect(html('projects:toast:successfully copied project', '<b>x</b><l>')).toBe('Successfully copied project <b>&lt;b&gt;x&lt;/b&gt;&lt;l&gt;</b>');
    expect(html('projects:dialog:warn removing project', '<0>a</0> & "b"')).toBe(
      'You&#x27;re about to remove the project <b>&lt;0&gt;a&lt;/0&gt; &amp; &quot;b&quot;</b>. Are you sure?',
    );
  });
});

// The code every start loads before the first page renders: the modules that
// src/main.tsx reaches through static imports (a dynamic import loads when it
// runs, a type import loads nothing). A page, the main layout or a flow
// imported statically into the frame would make every start read it.
import { describe, expect, it } from 'vitest';
import { reached } from './testing/moduleGraph';

const sources = import.meta.glob<string>(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts'], { query: '?raw', import: 'default', eager: true });

describe('the code of the first page', () => {
  const { modules, packages } = reached(sources, './main.tsx');

  it('follows the imports of the entry into the frame and the first setup page', () => {
    for (const key of ['./early.ts', './router.tsx', './ui/RootFrame.tsx', './ui/SetupLayout.tsx', './pages/lazy/SetupAppearance.tsx']) {
      expect(modules, key).toContain(key);
    }
  });

  it('asks for the interface font and the settings in the first module it evaluates, which stays light', () => {
    // The setup frame renders its page only once the settings are there.
    const early = reached(sources, './early.ts');
    expect(early.modules).toContain('./lib/fonts.ts');
    expect(early.modules).toContain('./lib/settingsPrefetch.ts');
    for (const name of ['react', 'react-dom', '@tanstack/react-query', '@tanstack/react-router']) expect(early.packages, name).not.toContain(name);
  });

  it('holds no other page, no main layout and no flow', () => {
    // The English catalogue brings the pages' titles along (the sidebar's), and nothing else of them.
    const pages = [...modules].filter((k) => k.startsWith('./pages/') && k !== './pages/lazy/SetupAppearance.tsx' && k !== './pages/catalogue.ts');
    expect(pages).toEqual([]);
    for (const key of ['./ui/MainLayout.tsx', './ui/UpdateDialog.tsx', './ui/backup/flows.tsx', './ui/changes/flow.tsx', './ui/collections/entries.tsx']) {
      expect(modules, key).not.toContain(key);
    }
  });

  it("holds none of the other pages' rules", () => {
    // The interface-wide job store and cache rules use a few of them, kept in modules of their own.
    for (const key of ['./lib/projects.ts', './lib/projectUnityPackages.ts', './lib/packageTable.ts', './lib/packageRows.ts', './lib/packageLabels.ts']) {
      expect(modules, key).not.toContain(key);
    }
  });

  it("holds none of the other pages' texts", () => {
    expect(modules).not.toContain('./i18n/pages.ts');
    expect([...modules].filter((k) => /[tT]exts\.tsx?$/.test(k))).toEqual([]);
  });

  it('brings none of the libraries only other pages use', () => {
    for (const name of ['@dnd-kit/core', '@dnd-kit/sortable', '@tanstack/react-virtual', 'cmdk']) expect(packages, name).not.toContain(name);
  });
});

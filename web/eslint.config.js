// Lint for the interface: the hook rules, type-only imports written as such,
// the layers, and browser tests that wait for the page instead of reading it once. src/lib/ (plain data and rules) and src/bridge/ (the native
// connection) use no React; src/ui/ (shared interface parts) does not reach
// into src/pages/; imports run one way (routes, pages, ui, lib), with no
// circle through any module.
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import playwright from 'eslint-plugin-playwright';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import { tseslint } from 'orvandel-web-lint';

const reactFree = {
  paths: ['react', 'react-dom', 'react-i18next'].map((name) => ({
    name,
    allowTypeImports: true,
    message: 'src/lib/ and src/bridge/ use no React: put hooks and components in src/ui/.',
  })),
  patterns: [
    {
      group: ['react/*', 'react-dom/*', '@tanstack/react-*'],
      allowTypeImports: true,
      message: 'src/lib/ and src/bridge/ use no React: put hooks and components in src/ui/ (the query cache itself is @tanstack/query-core).',
    },
  ],
};

export default [
  { ignores: ['out/', 'src/bridge/commands.gen.ts'] },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser, globals: { ...globals.browser } },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: {
      '@typescript-eslint/consistent-type-imports': ['error', { fixStyle: 'inline-type-imports' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Navigation from a page goes through src/navigation.ts, which imports no page.
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX },
    settings: {
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js'] })],
    },
    rules: { 'import-x/no-cycle': 'error' },
  },
  {
    // Every sortable list drags through src/ui/dragSensor.ts, which keeps only a drop's own click
    // from the page (the library's sensors swallow any click for a while after a drop).
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/ui/dragSensor.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [
            {
              name: '@dnd-kit/core',
              importNames: ['PointerSensor', 'MouseSensor', 'TouchSensor', 'useSensor'],
              message: 'Drag with useDragSensors from src/ui/dragSensor.ts.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['src/lib/**/*.ts', 'src/bridge/**/*.ts'],
    ignores: ['**/*.test.ts'],
    rules: { '@typescript-eslint/no-restricted-imports': ['error', reactFree] },
  },
  {
    files: ['src/ui/**/*.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [{ regex: '^(\\.\\./)+pages(/|$)', message: 'src/ui/ is shared by the pages and does not import them.' }] },
      ],
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // A check of the page after an action waits for it (an assertion that retries), and nothing
    // waits for a fixed time: node:assert reads a value once, so the tests assert with expect.
    files: ['e2e/**/*.mjs'],
    plugins: { playwright },
    rules: {
      'playwright/prefer-web-first-assertions': 'error',
      'playwright/prefer-to-have-count': 'error',
      'playwright/missing-playwright-await': 'error',
      'playwright/no-wait-for-timeout': 'error',
      'playwright/no-force-option': 'error',
      'no-restricted-imports': [
        'error',
        {
          paths: ['assert', 'assert/strict', 'node:assert', 'node:assert/strict'].map((name) => ({
            name,
            message: 'Assert with expect: page state through web-first assertions, polled values through expect.poll.',
          })),
        },
      ],
    },
  },
];

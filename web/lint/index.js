// typescript-eslint for the interface's lint.
//
// typescript-eslint reads TypeScript through the compiler's JavaScript API,
// which TypeScript 7 (the compiler the interface is built and type-checked
// with) no longer has. This package therefore carries TypeScript 6.0, the last
// release with that API, and lint parses with it. The typescript-eslint
// packages sit in this package's own node_modules beside it; ts-api-utils is
// hoisted beside TypeScript 7, so every request for "typescript" made while
// linting is answered with this package's copy.
import Module, { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const typescript = require.resolve('typescript');
const resolve = Module._resolveFilename;
Module._resolveFilename = function (request, ...rest) {
  return resolve.call(this, request === 'typescript' ? typescript : request, ...rest);
};

export const tseslint = require('typescript-eslint');

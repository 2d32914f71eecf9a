import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { commandNames } from './commands.gen';
import { methodName } from './invoke';
// @ts-expect-error plain script without types
import { parseCommandList } from '../../scripts/gen-commands.mjs';

describe('command bindings', () => {
  it('holds every command of the native table once, with distinct method names', () => {
    const native = parseCommandList(readFileSync('../velmoth-gui/src/commands/command_list.hpp', 'utf8'));
    expect(commandNames).toEqual(native.map((e: { name: string }) => e.name));
    expect(new Set(commandNames.map(methodName)).size).toBe(commandNames.length);
    expect(commandNames.length).toBe(421);
  });
});

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { commandTypesSource, parseCommandList } from './gen-commands.mjs';

const list = [
  { name: 'a_long', owner: 6, longRunning: true },
  { name: 'a_short', owner: 6, longRunning: false },
];

describe('the command list', () => {
  it('refuses a table whose declared size differs from its entries', () => {
    expect(() => parseCommandList('std::array<CommandInfo, 2> x = {{ {"a_b", 6, CommandMode::Task, false} }};')).toThrow(/declared 2/);
  });
});

describe('the command types table', () => {
  it('types the table of the program: every entry a command of the list, progress exactly on the long-running ones', () => {
    const native = parseCommandList(readFileSync(new URL('../../velmoth-gui/src/commands/command_list.hpp', import.meta.url), 'utf8'));
    const table = JSON.parse(readFileSync(new URL('../../velmoth-gui/src/commands/command_types.json', import.meta.url), 'utf8'));
    expect(() => commandTypesSource(table, native)).not.toThrow();
    const longRunning = native.filter((e) => e.longRunning).map((e) => e.name);
    expect(Object.keys(table.commands).filter((n) => table.commands[n].progress !== undefined)).toEqual(expect.arrayContaining(longRunning));
  });

  it('writes the imports and one entry per command; unsettled arguments are any', () => {
    const source = commandTypesSource(
      {
        imports: { '../lib/x': ['P'] },
        commands: { a_long: { args: null, progress: 'P', result: 'null' }, a_short: { args: '{ id: string }', result: 'number' } },
      },
      list,
    );
    expect(source[0]).toBe("import type { P } from '../lib/x';");
    expect(source).toContain('  a_long: { args: Record<string, unknown>; progress: P; result: null };');
    expect(source).toContain('  a_short: { args: { id: string }; result: number };');
  });

  it.each([
    [{ commands: { a_lonng: { args: null, progress: 'P', result: 'null' } } }, /a_lonng is not in the command list/],
    [{ commands: { a_long: { args: null, result: 'null' } } }, /a_long is long-running but has no progress type/],
    [{ commands: { a_short: { args: null, progress: 'P', result: 'null' } } }, /a_short has a progress type but is not long-running/],
  ])('refuses a table that disagrees with the list (%#)', (table, message) => {
    expect(() => commandTypesSource(table, list)).toThrow(message);
  });
});

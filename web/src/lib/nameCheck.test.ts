import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import '../i18n';
import { createNameCheck, NAME_CHECK_LIMIT_MS, NAME_CHECK_NO_ANSWER, nameCheckBlocks, type NameCheckAnswer, type NameCheckState } from './nameCheck';
import type { BackupTarget } from '../ui/backup/model';

const project: BackupTarget = { mode: 'project', path: '/p/My Avatar', label: 'My Avatar' };

describe('the project name check', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A check whose answers the test gives, one pending call at a time. */
  function setup(name = 'Avatar') {
    const client = new QueryClient();
    const calls: Array<{ basePath: string; name: string; answer: (a: NameCheckAnswer) => void; fail: (e: unknown) => void }> = [];
    const check = vi.fn(
      (basePath: string, n: string) =>
        new Promise<NameCheckAnswer>((answer, fail) => {
          calls.push({ basePath, name: n, answer, fail });
        }),
    );
    const machine = createNameCheck(client, check, '/p', name);
    const states: NameCheckState[] = [];
    const stop = machine.subscribe(() => states.push(machine.getState()));
    const settle = () => vi.advanceTimersByTimeAsync(0);
    return { machine, calls, check, states, stop, settle };
  }

  it('checks the first name at once, then each typed name 500 ms after the last change', async () => {
    const { machine, calls, check, settle } = setup();
    await settle();
    expect(machine.getState()).toBe('checking');
    calls[0].answer('Ok');
    await settle();
    expect(machine.getState()).toBe('Ok');

    // Typing: checking at once, no call until 500 ms after the last key.
    for (const typed of ['Avatar 2', 'Avatar 23', 'Avatar 234']) {
      machine.set('/p', typed);
      expect(machine.getState()).toBe('checking');
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(199);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(2);
    expect(calls[1]).toMatchObject({ basePath: '/p', name: 'Avatar 234' });
    expect(machine.getState()).toBe('checking');
    calls[1].answer('AlreadyExists');
    await settle();
    expect(machine.getState()).toBe('AlreadyExists');
  });

  it('checks the trimmed name: spaces alone make the empty name, trailing spaces change nothing', async () => {
    const { machine, calls, check, settle } = setup('   ');
    await settle();
    expect(calls[0].name).toBe('');
    calls[0].answer('InvalidNameForFolderName');
    await settle();
    machine.set('/p', '  ');
    expect(machine.getState()).toBe('InvalidNameForFolderName');
    await vi.advanceTimersByTimeAsync(1000);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it('a new folder is checked at once with the same name', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    calls[0].answer('Ok');
    await settle();
    machine.set('/q', 'Avatar');
    await settle();
    expect(machine.getState()).toBe('checking');
    expect(calls[1]).toMatchObject({ basePath: '/q', name: 'Avatar' });
    calls[1].answer('WideChar');
    await settle();
    expect(machine.getState()).toBe('WideChar');
  });

  it('a failing check shows its failure instead of checking for ever, and a later name is checked again', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    calls[0].fail({ type: 'Unrecoverable', message: 'not implemented: environment_check_project_name' });
    await settle();
    expect(machine.getState()).toEqual({ failed: { type: 'Unrecoverable', message: 'not implemented: environment_check_project_name' } });
    expect(nameCheckBlocks(machine.getState())).toBe(false);
    machine.set('/p', 'Other');
    await vi.advanceTimersByTimeAsync(500);
    calls[1].answer('MayCompatibilityProblem');
    await settle();
    expect(machine.getState()).toBe('MayCompatibilityProblem');
  });

  it('a check that never answers fails after the time limit with its message, and blocks nothing', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    await vi.advanceTimersByTimeAsync(NAME_CHECK_LIMIT_MS - 1);
    expect(machine.getState()).toBe('checking');
    await vi.advanceTimersByTimeAsync(1);
    const state = machine.getState();
    expect(typeof state === 'object' && (state.failed as Error).message).toBe(NAME_CHECK_NO_ANSWER);
    expect(nameCheckBlocks(state)).toBe(false);
    // A late answer of the abandoned call changes nothing; the next name is checked afresh.
    calls[0].answer('AlreadyExists');
    await settle();
    expect(typeof machine.getState()).toBe('object');
    machine.set('/p', 'Other');
    await vi.advanceTimersByTimeAsync(500);
    calls[1].answer('Ok');
    await settle();
    expect(machine.getState()).toBe('Ok');
  });

  it('a name typed again is checked again, since the disk may have changed meanwhile', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    calls[0].answer('Ok');
    await settle();
    machine.set('/p', 'Avatar%');
    await vi.advanceTimersByTimeAsync(500);
    calls[1].answer('MayCompatibilityProblem');
    await settle();
    machine.set('/p', 'Avatar');
    await vi.advanceTimersByTimeAsync(500);
    expect(machine.getState()).toBe('checking');
    calls[2].answer('AlreadyExists');
    await settle();
    expect(machine.getState()).toBe('AlreadyExists');
  });

  it.each<[NameCheckState, boolean]>([
    ['checking', true],
    ['AlreadyExists', true],
    ['InvalidNameForFolderName', true],
    ['Ok', false],
    ['MayCompatibilityProblem', false],
    ['WideChar', false],
    [{ failed: 'x' }, false],
  ])('%o blocks: %s', (state, blocks) => {
    expect(nameCheckBlocks(state)).toBe(blocks);
  });
});

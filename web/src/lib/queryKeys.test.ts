import { describe, expect, it } from 'vitest';
import { commandKey, isConventionalKey } from './queryKeys';

describe('query keys and stored state', () => {
  it('names a command key by its method, arguments following', () => {
    expect(commandKey('project_details', '/p')).toEqual(['projectDetails', '/p']);
    expect(() => commandKey('no_such_command')).toThrow();
    expect(isConventionalKey(['environmentProjects'])).toBe(true);
    expect(isConventionalKey(['startMenuQuickFolders'])).toBe(true);
    expect(isConventionalKey(['environment_projects'])).toBe(false);
  });
});

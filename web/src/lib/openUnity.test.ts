import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createLaunchOverlayStore,
  createOpenButtonController,
  launchWithOverlay,
  openButtonLook,
  projectNameOf,
  runOpenFlow,
  unityHubLink,
  type OpenFlowSteps,
  type SelectedEditor,
  type UnityEditor,
} from './openUnity';

const A1: UnityEditor = ['/u/2022.3.22f1-a/Editor/Unity', '2022.3.22f1', true];
const A2: UnityEditor = ['/u/2022.3.22f1-b/Editor/Unity', '2022.3.22f1', false];
const CN: UnityEditor = ['/u/2022.3.22f1c1/Editor/Unity', '2022.3.22f1c1', true];
const OLD: UnityEditor = ['/u/2019.4.31f1/Editor/Unity', '2019.4.31f1', true];

interface Script {
  editors: UnityEditor[] | null;
  /** The list after the Hub refresh ended, when it runs. */
  afterHub?: UnityEditor[];
  stored?: string | null;
  hubRunning?: boolean;
  variantAnswer?: boolean;
  select?: SelectedEditor;
}

/** Runs the flow on scripted answers; answers what it did, in order. */
async function run(script: Script, version: string | null = '2022.3.22f1') {
  const did: string[] = [];
  let hubDone = false;
  const steps: OpenFlowSteps = {
    editors: async () => (hubDone ? (script.afterHub ?? script.editors) : script.editors),
    projectEditor: async () => script.stored ?? null,
    hubRefreshRunning: async () => !hubDone && !!script.hubRunning,
    waitForHubRefresh: async () => {
      did.push('wait for hub');
      hubDone = true;
    },
    askVariant: async (kind, expected, found) => {
      did.push(`ask ${kind} ${expected} -> ${found}`);
      return !!script.variantAnswer;
    },
    askSelect: async (editors) => {
      did.push(`select among ${editors.map((e) => e[0]).join(' ')}`);
      return script.select;
    },
    notFound: async (editors) => void did.push(`not found (${editors.length} installed)`),
    setProjectEditor: (p) => void did.push(`store ${p}`),
    launch: async (p) => void did.push(`launch ${p}`),
    error: (key, values) => void did.push(`error ${key}${values ? ` ${JSON.stringify(values)}` : ''}`),
    notice: (key) => void did.push(`notice ${key}`),
  };
  await runOpenFlow(steps, version);
  return did;
}

describe('the open flow', () => {
  it.each<[string, Script, string | null, string[]]>([
    ['no version', { editors: [A1] }, '', ['error projects:toast:invalid project unity version']],
    ['no version at all', { editors: [A1] }, null, ['error projects:toast:invalid project unity version']],
    ['no editor list', { editors: null }, '2022.3.22f1', ['error projects:toast:match version unity not found {"unity":"2022.3.22f1"}']],
    ['no editors installed', { editors: [] }, '2022.3.22f1', ['not found (0 installed)']],
    ['the stored editor, installed, whatever its version', { editors: [A1, OLD], stored: OLD[0] }, '2022.3.22f1', [`launch ${OLD[0]}`]],
    ['one exact match', { editors: [OLD, A1] }, '2022.3.22f1', [`launch ${A1[0]}`]],
    ['one match clears a stored editor that is gone', { editors: [OLD, A1], stored: '/gone/Unity' }, '2022.3.22f1', ['store null', `launch ${A1[0]}`]],
    [
      'several matches ask which',
      { editors: [A1, A2], select: { unityPath: A2[0], keepUsingThisVersion: false } },
      '2022.3.22f1',
      [`select among ${A1[0]} ${A2[0]}`, `launch ${A2[0]}`],
    ],
    [
      'several matches, "keep using" stores the choice',
      { editors: [A1, A2], stored: '/gone/Unity', select: { unityPath: A1[0], keepUsingThisVersion: true } },
      '2022.3.22f1',
      [`select among ${A1[0]} ${A2[0]}`, `store ${A1[0]}`, `launch ${A1[0]}`],
    ],
    ['several matches, the dialog dismissed', { editors: [A1, A2] }, '2022.3.22f1', [`select among ${A1[0]} ${A2[0]}`]],
    [
      'an international project with only the China release offers it',
      { editors: [OLD, CN], variantAnswer: true },
      '2022.3.22f1',
      ['ask china 2022.3.22f1 -> 2022.3.22f1c1', `launch ${CN[0]}`],
    ],
    ['the China offer declined', { editors: [CN], variantAnswer: false }, '2022.3.22f1', ['ask china 2022.3.22f1 -> 2022.3.22f1c1']],
    [
      'a China project with only the international release offers it, then asks among several',
      { editors: [A1, A2], variantAnswer: true, select: { unityPath: A1[0], keepUsingThisVersion: false } },
      '2022.3.22f1c1',
      ['ask international 2022.3.22f1c1 -> 2022.3.22f1', `select among ${A1[0]} ${A2[0]}`, `launch ${A1[0]}`],
    ],
    ['neither release installed', { editors: [OLD] }, '2022.3.22f1', ['not found (1 installed)']],
    ['a version without a variant', { editors: [OLD] }, '2022.3.22', ['not found (1 installed)']],
    [
      'no match while the Hub refresh runs: wait, then match on the new list',
      { editors: [OLD], afterHub: [OLD, A1], hubRunning: true },
      '2022.3.22f1',
      ['notice projects:toast:loading unity from unity hub', 'wait for hub', `launch ${A1[0]}`],
    ],
    [
      'the Hub refresh brings nothing: the not-found dialog over the new list',
      { editors: [], afterHub: [OLD], hubRunning: true },
      '2022.3.22f1',
      ['notice projects:toast:loading unity from unity hub', 'wait for hub', 'not found (1 installed)'],
    ],
    ['a match needs no Hub wait', { editors: [A1], hubRunning: true }, '2022.3.22f1', [`launch ${A1[0]}`]],
  ])('%s', async (_, script, version, expected) => {
    expect(await run(script, version)).toEqual(expected);
  });

  it('ends with the failure of a step', async () => {
    const steps = {
      editors: async () => {
        throw new Error('not implemented: environment_unity_versions');
      },
      projectEditor: async () => null,
    } as unknown as OpenFlowSteps;
    await expect(runOpenFlow(steps, '2022.3.22f1')).rejects.toThrow('not implemented: environment_unity_versions');
  });
});

describe('launching', () => {
  it.each([
    ['C:\\Projects\\My World\\', 'My World'],
    ['/home/me/Projects/Avatar', 'Avatar'],
    ['D:/mixed\\sep/Name', 'Name'],
    ['Solo', 'Solo'],
  ])('names %j %j', (path, name) => {
    expect(projectNameOf(path)).toBe(name);
  });

  const outcome = async (open: () => Promise<boolean>) => {
    const did: string[] = [];
    await launchWithOverlay('/p/My Project', {
      showOverlay: (n) => did.push(`show ${n}`),
      hideOverlay: () => did.push('hide'),
      open,
      launched: () => did.push('launched'),
      alreadyRunning: () => did.push('already running'),
      failed: (e) => did.push(`failed ${String(e)}`),
    });
    return did;
  };
  it('keeps the overlay for a launch, hides it for "already running" and for a failure', async () => {
    expect(await outcome(async () => true)).toEqual(['show My Project', 'launched']);
    expect(await outcome(async () => false)).toEqual(['show My Project', 'hide', 'already running']);
    expect(
      await outcome(async () => {
        throw 'Unity editor not found';
      }),
    ).toEqual(['show My Project', 'hide', 'failed Unity editor not found']);
  });
});

describe('the Unity Hub link', () => {
  it.each([
    ['2022.3.22f1', '887be4894c44', 'unityhub://2022.3.22f1/887be4894c44'],
    ['2022.3.22f1c1', '0123456789ab', 'unityhub://2022.3.22f1c1/0123456789ab'],
    ['6000.0.67f1', null, null],
    ['6000.0.67f1', '', null],
    ['2022.3.22f1', '887BE4894C44', null],
    ['2022.3.22f1', '887be4894c4', null],
    ['2022.3.22f1', '887be4894c44a', null],
    ['2022.3.22f1', '887be4894c44/../x', null],
    ['2022.3.22f1', 'zzzzzzzzzzzz', null],
    ['2022.3.22f1/../../x', '887be4894c44', null],
    ['2022.3.22f1 --flag', '887be4894c44', null],
    ['', '887be4894c44', null],
  ])('%j with %j: %j', (version, revision, link) => {
    expect(unityHubLink(version, revision)).toBe(link);
  });
});

describe('the Open Unity button', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('looks running over opening over idle', () => {
    expect([openButtonLook(true, true), openButtonLook(true, false), openButtonLook(false, true), openButtonLook(false, false)]).toEqual([
      'running',
      'running',
      'opening',
      'idle',
    ]);
  });

  it('ignores clicks for 1 s after a click and clears "opening" after 20 s', () => {
    const c = createOpenButtonController();
    const runs: number[] = [];
    expect(c.click(() => runs.push(Date.now()))).toBe(true);
    expect(c.store.get()).toEqual({ opening: true, guarded: true });
    vi.advanceTimersByTime(999);
    expect(c.click(() => runs.push(Date.now()))).toBe(false);
    vi.advanceTimersByTime(1);
    expect(c.store.get()).toEqual({ opening: true, guarded: false });
    vi.advanceTimersByTime(18_999);
    expect(c.store.get().opening).toBe(true);
    vi.advanceTimersByTime(1);
    expect(c.store.get().opening).toBe(false);
    expect(runs).toHaveLength(1);
  });

  it('clears "opening" when Unity is seen running; a later click starts its own 20 s', () => {
    const c = createOpenButtonController();
    c.click(() => {});
    c.running(false);
    expect(c.store.get().opening).toBe(true);
    c.running(true);
    expect(c.store.get().opening).toBe(false);
    vi.advanceTimersByTime(15_000);
    c.click(() => {});
    vi.advanceTimersByTime(10_000);
    // The first click's 20 s have passed, the second's have not.
    expect(c.store.get().opening).toBe(true);
    c.dispose();
    vi.advanceTimersByTime(60_000);
    expect(c.store.get().opening).toBe(true);
  });
});

describe('the launch overlay store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('plays the open sound on show, keeps the newest 40 lines while shown, hides after 15 s', () => {
    const sounds: number[] = [];
    const s = createLaunchOverlayStore(() => sounds.push(1));
    s.log({ level: 'Info', message: 'before' });
    expect(s.get().logs).toEqual([]);
    s.show({ projectName: 'World', engine: 'unity' });
    for (let i = 1; i <= 45; i++) s.log({ level: i % 2 ? 'Info' : 'Warn', message: `line ${i}` });
    expect(s.get().logs).toHaveLength(40);
    expect(s.get().logs[0].message).toBe('line 6');
    expect(s.get().logs.at(-1)).toEqual({ level: 'Info', message: 'line 45' });
    expect(sounds).toHaveLength(1);
    vi.advanceTimersByTime(14_999);
    expect(s.get().shown).toEqual({ projectName: 'World', engine: 'unity' });
    vi.advanceTimersByTime(1);
    expect(s.get()).toEqual({ shown: null, logs: [] });
  });

  it('restarts the 15 s and clears the lines on a new show; hide clears at once', () => {
    const s = createLaunchOverlayStore(() => {});
    const seen: unknown[] = [];
    s.subscribe(() => seen.push(s.get().shown));
    s.show({ projectName: 'A', engine: 'unity' });
    s.log({ level: 'Error', message: 'x' });
    vi.advanceTimersByTime(10_000);
    s.show({ projectName: 'B', engine: 'blender' });
    expect(s.get().logs).toEqual([]);
    vi.advanceTimersByTime(10_000);
    expect(s.get().shown).toEqual({ projectName: 'B', engine: 'blender' });
    vi.advanceTimersByTime(5_000);
    expect(s.get().shown).toBeNull();
    s.show({ projectName: 'C', engine: 'unity' });
    s.hide();
    expect(s.get()).toEqual({ shown: null, logs: [] });
    vi.advanceTimersByTime(20_000);
    expect(seen.at(-1)).toBeNull();
  });
});

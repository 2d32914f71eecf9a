import { describe, expect, it } from 'vitest';
import {
  errorMessage,
  createLogToastRule,
  foldedErrorsText,
  LOG_TOAST_CAP,
  LOG_ECHO_MS,
  LOG_TOAST_CAP_MS,
  presentThrownError,
  withErrorHint,
  type LogEntry,
} from './errors';

describe('errors shown inside dialogs', () => {
  const t = (id: string, args: Record<string, unknown>) => `${id}|${JSON.stringify(args)}`;
  it.each<[string, unknown, string]>([
    [
      'an unrecoverable native error keeps its text',
      { type: 'Unrecoverable', message: 'not implemented: blender_versions_available' },
      'not implemented: blender_versions_available',
    ],
    ['a translatable one is translated', { type: 'Localizable', id: 'a:b', args: { n: 1 } }, 'a:b|{"n":1}'],
    ['a text', 'refused', 'refused'],
    ['an Error', new Error('boom'), 'boom'],
    ['anything else as JSON', { code: 5 }, '{"code":5}'],
  ])('%s', (_, e, text) => expect(errorMessage(e, t)).toBe(text));
});

describe('error presentation', () => {
  it.each([
    ['The process cannot access the file (os error 32)', 'Another program (often Unity, Explorer or antivirus) has the file open. Close it and try again.'],
    ['Access is denied. (os error 5)', 'Windows would not let Orvandel change that file. Close Unity, or move the project out of a protected folder.'],
    ['os error 53', null],
    ['No such file or directory (os error 2)', 'A file or folder is missing. It may have been moved or deleted.'],
    ['operation timed out', 'The server took too long to answer. Check your connection and try again.'],
    ['error trying to connect: Could not resolve host', 'Orvandel could not reach the server. Check your internet connection, VPN or firewall.'],
    ['HTTP 404 not found', 'The server does not have that file (any more).'],
    ['http 503', 'The server had a problem. Wait a few minutes and try again.'],
    ['bad checksum, connection refused', 'The download did not match its checksum. Try again; if it keeps happening, report it with the diagnostics.'],
  ])('%s', (message, hint) => {
    expect(withErrorHint(message)).toBe(hint ? `${hint}\n(${message})` : message);
  });

  it('shows a message that already holds its hint unchanged', () => {
    const m = 'The disk is full. Free some space, then try again. (os error 112)';
    expect(withErrorHint(m)).toBe(m);
  });

  it.each([
    ['text', 'boom', { kind: 'text', text: 'boom' }],
    ['null', null, { kind: 'none' }],
    ['unrecoverable', { type: 'Unrecoverable', message: 'x' }, { kind: 'logged', text: 'x', since: -Infinity }],
    ['unrecoverable without a text', { type: 'Unrecoverable' }, { kind: 'none' }],
    ['localizable', { type: 'Localizable', id: 'k', args: { a: 1 } }, { kind: 'localized', id: 'k', args: { a: 1 } }],
    ['handleable', { type: 'Handleable', message: 'm', body: { type: 'MissingDependencies' } }, { kind: 'text', text: 'm' }],
    ['other', { code: 3 }, { kind: 'text', text: '{"code":3}' }],
  ])('thrown %s', (_, error, expected) => expect(presentThrownError(error)).toEqual(expected));

  it('toasts errors and marked warnings, each message once per 30 s', () => {
    let now = 0;
    const shown: string[] = [];
    const rule = createLogToastRule({ now: () => now, error: (m) => shown.push(`E ${m}`), warning: (m) => shown.push(`W ${m}`) });
    const e = (level: LogEntry['level'], message: string, gui_toast?: boolean): LogEntry => ({ time: '', level, target: 't', message, gui_toast });
    rule(e('Error', 'a'));
    rule(e('Error', 'a'));
    rule(e('Error', 'b', false));
    rule(e('Warn', 'c'));
    rule(e('Warn', 'd', true));
    rule(e('Info', 'i', true));
    now = 30000;
    rule(e('Error', 'a'));
    expect(shown).toEqual(['E a', 'W d', 'E a']);
    // A toast the page showed itself comes back from the native log: not shown twice.
    rule.shown('mine');
    rule(e('Error', 'mine'));
    expect(shown).toHaveLength(3);
    // Nor one that an earlier page showed and wrote back before a reload.
    rule({ time: '', level: 'Error', target: 'orvandel::toast', message: 'from before the reload' });
    expect(shown).toHaveLength(3);
    // A command that is not built yet: logged, never toasted by this rule, whoever called it.
    now = 90000;
    rule(e('Error', 'not implemented: environment_window_glass'));
    expect(shown).toHaveLength(3);
  });

  it('a quiet failure does not keep the same failure, asked for later, from being shown', () => {
    const shown: string[] = [];
    const rule = createLogToastRule({ now: () => 0, error: (m) => shown.push(m), warning: (m) => shown.push(m) });
    rule({ time: '', level: 'Error', target: 't', message: 'failed to load the latest release', gui_toast: false });
    rule({ time: '', level: 'Warn', target: 't', message: 'slow disk' });
    rule({ time: '', level: 'Error', target: 't', message: 'failed to load the latest release' });
    rule({ time: '', level: 'Warn', target: 't', message: 'slow disk', gui_toast: true });
    expect(shown).toEqual(['failed to load the latest release', 'slow disk']);
  });

  // Every step over a Map, whoever takes it, goes through the one iterator prototype.
  // Past `budget` steps it stops the run, so that a walk of the whole memory fails at once.
  function countMapSteps<T>(budget: number, run: () => T): { steps: number; result: T } {
    const proto = Object.getPrototypeOf(new Map().entries()) as { next: (...a: unknown[]) => unknown };
    const next = proto.next;
    let steps = 0;
    proto.next = function (this: unknown, ...a: unknown[]) {
      if (++steps > budget) throw new Error(`more than ${budget} steps over the memory`);
      return next.apply(this, a);
    };
    try {
      return { result: run(), steps };
    } finally {
      proto.next = next;
    }
  }

  it('takes a bounded number of steps over its memory per record in a burst of 100,000 warnings', () => {
    let now = 0;
    const rule = createLogToastRule({ now: () => now, error: () => {}, warning: () => {} });
    const n = 100_000;
    const { steps } = countMapSteps(3 * n, () => {
      // Ten records a millisecond: the 30 s memory holds every one of them,
      // and after 10,000 ms they begin to be forgotten in the order they came.
      for (let i = 0; i < n; i++) {
        now = Math.floor(i / 10) * 4;
        rule({ time: '', level: 'Warn', target: 't', message: `disk slow ${i}`, gui_toast: true });
      }
    });
    expect(steps / n).toBeLessThanOrEqual(3);
  });

  it('shows at most the cap of toasts in an interval and folds the rest into one summary', () => {
    let now = 0;
    const shown: string[] = [];
    const folded = new Map<number, number>();
    const rule = createLogToastRule({
      now: () => now,
      error: (m) => shown.push(m),
      warning: (m) => shown.push(m),
      folded: (count, start) => folded.set(start, count),
    });
    for (let i = 0; i < 1000; i++) rule({ time: '', level: 'Error', target: 't', message: `unique ${i}` });
    expect(shown).toHaveLength(LOG_TOAST_CAP);
    expect([...folded]).toEqual([[0, 1000 - LOG_TOAST_CAP]]);
    // An error marked not to toast is neither shown nor counted.
    rule({ time: '', level: 'Error', target: 't', message: 'quiet', gui_toast: false });
    expect([...folded]).toEqual([[0, 1000 - LOG_TOAST_CAP]]);
    // The next interval shows toasts again, with a summary of its own.
    now = LOG_TOAST_CAP_MS;
    for (let i = 0; i < LOG_TOAST_CAP + 2; i++) rule({ time: '', level: 'Error', target: 't', message: `later ${i}` });
    expect(shown).toHaveLength(2 * LOG_TOAST_CAP);
    expect(folded.get(LOG_TOAST_CAP_MS)).toBe(2);
    expect(foldedErrorsText(2)).toBe('2 more errors: see Logs');
  });
});

describe('the failure of a Refresh the user asked for', () => {
  const failure = 'catalog: index returned 503 Service Unavailable';
  const record = (message = failure): LogEntry => ({ time: '', level: 'Error', target: 'orvandel::commands', message });
  const setUp = () => {
    const clock = { now: 0 };
    const shown: string[] = [];
    const rule = createLogToastRule({ now: () => clock.now, error: (m) => shown.push(m), warning: (m) => shown.push(m) });
    return { clock, shown, rule };
  };

  // The page loaded and replayed the log, whose last record has the same text; the Refresh fails
  // 5 s later. Its record comes before the page presents the failure (after the spinner), or after.
  it.each([
    ['its record before the failure is presented', true],
    ['its record after the failure is presented', false],
  ])('after a replayed record of the same text: shown once, %s', (_, recordFirst) => {
    const { clock, shown, rule } = setUp();
    rule.replayed(record());
    expect(shown).toEqual([failure]);
    clock.now = 5000;
    if (recordFirst) rule(record());
    clock.now = 6500;
    rule.asked(failure, 5000);
    if (!recordFirst) rule(record());
    expect(shown).toEqual([failure, failure]);
    // A record of it replayed again, or arriving late, is not shown a third time.
    rule(record());
    expect(shown).toHaveLength(2);
  });

  it('is shown once when its own record was the one shown', () => {
    const { clock, shown, rule } = setUp();
    rule(record());
    clock.now = 1500;
    rule.asked(failure, 0);
    expect(shown).toEqual([failure]);
  });

  it('a record shown before the call was made is not taken for its record', () => {
    const { clock, shown, rule } = setUp();
    // A background try failed alike and was shown; the user asks 2 s later, and the failure is
    // presented before its record comes.
    rule(record());
    clock.now = 2000;
    rule.asked(failure, 2000);
    clock.now = 2010;
    rule(record());
    expect(shown).toEqual([failure, failure]);
  });

  it('two Refreshes failing alike within 30 s are both shown', () => {
    const { clock, shown, rule } = setUp();
    for (const at of [0, 3000]) {
      clock.now = at;
      rule(record());
      clock.now = at + 1500;
      rule.asked(failure, at);
    }
    expect(shown).toEqual([failure, failure]);
  });

  it('a failure whose record never comes shows nothing, and forces no later record past the echo time', () => {
    const { clock, shown, rule } = setUp();
    rule(record());
    clock.now = 1000;
    rule.asked('quiet failure', 900);
    clock.now = 1000 + LOG_ECHO_MS;
    rule(record('quiet failure'));
    rule(record());
    // The late record is shown by the plain rule (first of its text), the repeat is not.
    expect(shown).toEqual([failure, 'quiet failure']);
    // A record of an asked failure that comes within the echo time beats the 30 s rule.
    clock.now = 20000;
    rule.asked(failure, 19000);
    rule(record());
    expect(shown).toEqual([failure, 'quiet failure', failure]);
  });
});

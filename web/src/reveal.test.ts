import { describe, expect, it } from 'vitest';
import { afterPaint } from './lib/reveal';
import { timelinePayload } from './lib/timeline';

describe('the reveal waits for the paint', () => {
  const frames = () => {
    const queued: Array<() => void> = [];
    return { queued, frame: (f: () => void) => void queued.push(f) };
  };
  const settled = async (p: Promise<void>) => {
    let done = false;
    void p.then(() => (done = true));
    await Promise.resolve();
    await Promise.resolve();
    return done;
  };

  it('a shown page: after its second animation frame', async () => {
    const { queued, frame } = frames();
    let layouts = 0;
    const painted = afterPaint({ visibilityState: 'visible', layout: () => layouts++ }, frame);
    expect(await settled(painted)).toBe(false);
    queued.shift()!();
    expect(await settled(painted)).toBe(false);
    queued.shift()!();
    expect(await settled(painted)).toBe(true);
    expect(layouts).toBe(0);
  });

  it('a hidden page (the window before its reveal) runs no frames: at once, laid out', async () => {
    const { queued, frame } = frames();
    let layouts = 0;
    const painted = afterPaint({ visibilityState: 'hidden', layout: () => layouts++ }, frame);
    expect(await settled(painted)).toBe(true);
    expect(queued).toHaveLength(0);
    expect(layouts).toBe(1);
  });
});

describe('start-up timeline', () => {
  it('holds the document steps that happened and the marks, in time order', () => {
    const payload = timelinePayload({
      timeOrigin: 1_700_000_000_000.5,
      marks: [
        { name: 'theme applied', startTime: 412.5 },
        { name: 'first module evaluated', startTime: 180 },
      ],
      navigation: { responseStart: 20, responseEnd: 31, domInteractive: 95, domContentLoadedEventEnd: 0 },
    });
    expect(payload.origin).toBe(1_700_000_000_000.5);
    expect(payload.marks).toEqual([
      { name: 'document response started', at: 20 },
      { name: 'document received', at: 31 },
      { name: 'document parsed', at: 95 },
      { name: 'first module evaluated', at: 180 },
      { name: 'theme applied', at: 412.5 },
    ]);
  });
});

import { describe, expect, it } from 'vitest';
import { afterPaint } from './reveal';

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

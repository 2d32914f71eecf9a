import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The page's reveal promise settles at once here: the chimes play without a window.
vi.mock('../lib/reveal', () => ({ painted: Promise.resolve() }));

class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state: 'running' | 'suspended' = 'running';
  currentTime = 0;
  destination = {};
  suspend = vi.fn(async () => void (this.state = 'suspended'));
  resume = vi.fn(async () => void (this.state = 'running'));
  constructor() {
    FakeAudioContext.made.push(this);
  }
  createGain() {
    return { gain: { value: 0, setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (n: unknown) => n };
  }
  createOscillator() {
    return { type: 'sine', frequency: { value: 0 }, connect: (n: unknown) => n, start() {}, stop() {} };
  }
}

describe('chimes', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('AudioContext', FakeAudioContext);
    vi.stubGlobal('localStorage', { getItem: () => null });
    vi.stubGlobal('requestIdleCallback', (work: () => void) => setTimeout(work, 0));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('suspends the audio context once the last chime has rung out, and resumes it for the next', async () => {
    const { playChime } = await import('./toasts');
    playChime('success');
    await vi.advanceTimersByTimeAsync(10);
    expect(FakeAudioContext.made).toHaveLength(1);
    const audio = FakeAudioContext.made[0];
    // A second chime while the first rings keeps the context running until both are over.
    await vi.advanceTimersByTimeAsync(200);
    playChime('ping');
    await vi.advanceTimersByTimeAsync(10);
    await vi.advanceTimersByTimeAsync(600);
    expect(audio.suspend).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(audio.suspend).toHaveBeenCalledTimes(1);
    expect(audio.state).toBe('suspended');

    playChime('error');
    await vi.advanceTimersByTimeAsync(10);
    expect(FakeAudioContext.made).toHaveLength(1);
    expect(audio.resume).toHaveBeenCalledTimes(1);
  });
});

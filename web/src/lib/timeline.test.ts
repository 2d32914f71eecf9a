import { describe, expect, it } from 'vitest';
import { timelinePayload } from './timeline';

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

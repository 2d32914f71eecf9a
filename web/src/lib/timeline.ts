// The page's half of the start-up timeline: `performance` marks at the steps
// of the start, sent once, after the revealed window painted, to the native
// side as the page event "startup-timeline", which writes them to the log at
// debug level on the same scale as its own marks (milliseconds since the
// process started). The document's own steps come from the browser's
// navigation timing.

export const TIMELINE_EVENT = 'startup-timeline';

export interface TimelinePayload {
  /** `performance.timeOrigin`: milliseconds since the Unix epoch. */
  origin: number;
  /** Milliseconds since the origin, in time order. */
  marks: Array<{ name: string; at: number }>;
}

export function mark(name: string): void {
  try {
    performance.mark(name);
  } catch {
    /* no timing in this browser */
  }
}

interface Timing {
  timeOrigin: number;
  marks: ReadonlyArray<{ name: string; startTime: number }>;
  navigation?: { responseStart: number; responseEnd: number; domInteractive: number; domContentLoadedEventEnd: number };
}

/** The payload of what the browser timed: the document's steps that happened and the marks, in time order. */
export function timelinePayload(t: Timing): TimelinePayload {
  const marks: TimelinePayload['marks'] = [];
  const nav = t.navigation;
  if (nav) {
    const steps: Array<[string, number]> = [
      ['document response started', nav.responseStart],
      ['document received', nav.responseEnd],
      ['document parsed', nav.domInteractive],
      ['document scripts ran', nav.domContentLoadedEventEnd],
    ];
    for (const [name, at] of steps) if (at > 0) marks.push({ name, at });
  }
  for (const m of t.marks) marks.push({ name: m.name, at: m.startTime });
  marks.sort((a, b) => a.at - b.at);
  return { origin: t.timeOrigin, marks };
}

let sent = false;

/** Sends the timeline once per page load through `emit`; later calls do nothing. */
export function sendTimeline(emit: (event: string, payload: unknown) => Promise<void>): void {
  if (sent || typeof performance === 'undefined' || !performance.getEntriesByType) return;
  sent = true;
  const payload = timelinePayload({
    timeOrigin: performance.timeOrigin,
    marks: performance.getEntriesByType('mark'),
    navigation: performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined,
  });
  emit(TIMELINE_EVENT, payload).catch(() => {});
}

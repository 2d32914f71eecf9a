// A drag followed at once by a click on a neighbour's button, as a quick user
// makes them. The drag is made of pointer events dispatched in the page, a
// frame apart so the page follows it; the release, the click the browser fires
// for it and the press and click on `button` then come in one go, before any
// timer of the page can run (only the microtasks a browser runs after each
// event, so that the page's own state follows as it would). Whether the click acted is for the test to check
// on the page.

/**
 * Drags `source` onto `target` with the pointer, then presses and clicks `button` at once.
 * `source`, `target` and `button` are locators; `button` must be visible before the drag.
 */
export async function dropThenClick(source, target, button) {
  const handles = await Promise.all([source, target, button].map((l) => l.elementHandle()));
  await handles[0].evaluate(
    async (from, [to, btn]) => {
      const centre = (el) => {
        const r = el.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      };
      const pointer = (el, type, { x, y }, buttons) =>
        el.dispatchEvent(
          new PointerEvent(type, {
            bubbles: true,
            cancelable: true,
            composed: true,
            isPrimary: true,
            pointerId: 1,
            pointerType: 'mouse',
            button: 0,
            buttons,
            clientX: x,
            clientY: y,
          }),
        );
      const click = (el, { x, y }) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y }));
      const settle = () => Promise.resolve();
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const a = centre(from);
      const b = centre(to);
      const k = centre(btn);
      pointer(from, 'pointerdown', a, 1);
      await frame();
      for (let i = 1; i <= 10; i++) {
        pointer(from, 'pointermove', { x: a.x + ((b.x - a.x) * i) / 10, y: a.y + ((b.y - a.y) * i) / 10 }, 1);
        await frame();
      }
      pointer(to, 'pointerup', b, 0);
      await settle();
      click(to, b);
      await settle();
      pointer(btn, 'pointerdown', k, 1);
      await settle();
      pointer(btn, 'pointerup', k, 0);
      await settle();
      click(btn, k);
    },
    [handles[1], handles[2]],
  );
}

// The interface font (Inter, src/fonts.css) is swapped in once its file has
// been decoded. A font face loads only when laid-out text asks for it, and a
// hidden page is laid out for the first time just before the window's
// reveal: left to that layout, the font would be asked for then, the first
// layout would take its measures from the next families of the list (each a
// lookup of the system's fonts), and the text would be laid out again once
// Inter came, or painted in the fallback. Asked for while the modules
// evaluate, its Latin file (inlined into the style sheet) is ready before the
// first layout.

/** What is asked of the document's font set. */
export interface FontLoader {
  load(font: string, text?: string): Promise<unknown>;
}

/** The face that sets Latin text in the interface font, any weight (the file is variable). */
export const INTERFACE_FONT = '1em Inter';

/** Starts loading the interface font's Latin face; a failure leaves the fallback families, as before. */
export function preloadInterfaceFont(fonts: FontLoader | undefined = typeof document === 'undefined' ? undefined : document.fonts): void {
  if (!fonts) return;
  fonts.load(INTERFACE_FONT, 'a').catch(() => {});
}

// A small drawn mark standing for Blender where a version has no picture.
export function BlenderMark({ className = '' }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" className={className} aria-hidden fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" data-blender-mark>
      <circle cx="14" cy="13.5" r="6" />
      <circle cx="14" cy="13.5" r="2" fill="currentColor" />
      <path d="M3 9.5h7M6 5.5l5.5 4" />
    </svg>
  );
}
